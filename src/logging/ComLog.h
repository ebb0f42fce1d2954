#pragma once
// The process-wide log writer (ComLog) with its entry point LogMsg, and the daily error text
// files every layer writes warnings and errors to.
#include <memory>
#include <string>

#include "data/CommLogTable.h"

namespace kv {

class TDM;

// Source kinds: the document a log record is about (0 none).
enum TLogSource { lsNone = 0, lsReports = 1, lsRepIndex = 2, lsUserLog = 3, lsVoice = 4, lsMPI = 5, lsOrders = 6,
                  lsFaxQ = 7, lsFaxDtl = 8, lsDmReports = 9, lsDistrib = 10, lsStats = 11, lsReporting = 12 };

class TComLog {
public:
    TComLog();
    ~TComLog();

    void ResetLog();
    void CloseLog();
    CommLog_Table& LogTable() { return *table_; }
    // The data module whose current records the source kinds copy from (none: nothing copied).
    void SetDataModule(TDM* dm) { dm_ = dm; }
    TDM* DataModule() const { return dm_; }

    void SetSite(const std::string& text, bool oneShot);
    void SetUser(const std::string& text, bool oneShot);
    void SetSource(int kind, bool oneShot);
    void SetKeepCase(bool keep) { keepCase_ = keep; }
    void SetBad(bool bad) { bad_ = bad; }
    void SetReportingName(const std::string& name) { reportingName_ = name; }

    void LogInfo(const std::string& routine, const std::string& message);
    void LogWarning(const std::string& routine, const std::string& message);
    void LogError(const std::string& routine, const std::string& message);
    // One record in the writer's table; nothing when the table is not open.
    void WriteLogRecord(int level, const std::string& message);
    // A line of a program kvrun runs: as printed (no line breaks to replace), stamped with the
    // date and time it was read, OTHER1 "CONTINUED" when the line goes on in the next record.
    void WriteProgramLine(int level, const std::string& text, const std::string& date, const std::string& time, bool continued);

private:
    void AddSourceFields();
    std::string OneShot(std::string& oneShot, const std::string& fallback);

    std::unique_ptr<CommLog_Table> table_;
    TDM* dm_ = nullptr;
    int source_ = 0, oneShotSource_ = 0;
    std::string site_, user_, oneShotSite_, oneShotUser_;
    bool bad_ = false, keepCase_ = false;
    std::string reportingName_;
};

TComLog& ComLog();

// Logs a message as information or error with the given source kind, the current user and the
// site of the current site record; every failure is ignored.
void LogMsg(const std::string& message, int sourceKind, bool isError);

// Appends "date^time^EXE^ROUTINE^SITE^MESSAGE" to the errors folder's file of the day and kind
// (yymmdd.1 or yymmdd.2), shows the message when asked, and purges files older than keepDays
// (-1 means 60). Gives up silently when the file cannot be opened.
void WriteErrorFileLine(const std::string& routine, const std::string& site, const std::string& message, int kind,
                        int keepDays, bool show);
// Makes WriteErrorFile (util/ErrorFile.h) write through WriteErrorFileLine.
void InstallErrorFileWriter();

}  // namespace kv
