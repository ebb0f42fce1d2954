/*
 * Writes the process-wide log: one record per message in its CommLog table, plus the daily error
 * text files. Site, user and source kind each have a standing value and a one-shot value; a
 * one-shot value applies to the next WriteLogRecord only and is then cleared. When a source kind
 * is set and a data module is attached, AddSourceFields copies fields from that kind's table's
 * current record as kSourceCopies lists them. LogWarning and LogError also write to the error
 * file, which InstallErrorFileWriter routes to WriteErrorFileLine. LogMsg sets standing values for
 * one message and clears them again afterwards.
 */
#include "logging/ComLog.h"

#include <filesystem>
#include <utility>

#include "data/DataModule.h"
#include "data/Installation.h"
#include "data/RecordEdit.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/ErrorFile.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/TextFile.h"
#include "util/Trace.h"

namespace kv {

namespace {

// Marks a one-shot value as unset, so a one-shot text equal to "[NULL]" is treated as if none had
// been given.
const char* const kNone = "[NULL]";

// What each source kind copies: its SOURCE word, its table, and "LOGFIELD:=SOURCEFIELD" pairs
// (a name alone where both are the same).
struct SourceCopy {
    // Compared with TLogSource values. The first entry with a matching kind is the one used.
    int kind;
    const char* word;
    // The data module table to copy from. An empty name means only SOURCE, plus the extra fields
    // set for the reporting kind, is written.
    const char* className;
    const char* fields;
};

// For example "NAME:=PTNAME" copies the source's PTNAME into the log's NAME, while "ACCTNO" copies
// ACCTNO into ACCTNO.
const SourceCopy kSourceCopies[] = {
    {lsReports, "REPORTS", "Reports_Table",
     "DOMAIN,SITE,STATUSDESC,REVQUEUE,SCRIBE,TRANS_DATE,TRANS_TIME,DOCTOR,REPT_TYPE,NAME:=PTNAME,ACCTNO,MRUN,VELTJOB,"
     "ORIGJOB,REPORTKEY,ORDERNO"},
    {lsRepIndex, "REPINDEX", "RepIndex_Table",
     "DOMAIN,SITE,SCRIBE,REVQUEUE,TRANS_DATE,TRANS_TIME,DOCTOR,REPT_TYPE,NAME:=PTNAME,ACCTNO,MRUN,VELTJOB,ORIGJOB,"
     "REPORTKEY"},
    {lsUserLog, "USERLOG", "UserLog_Table",
     "DOMAIN,SITE,SCRIBE:=ORIGSCRIBE,TRANS_DATE,TRANS_TIME,DOCTOR,REPT_TYPE,NAME:=PTNAME,ACCTNO,MRUN,VELTJOB,ORIGJOB"},
    {lsVoice, "VOICE", "Voice_Table",
     "DOMAIN,SITE,SCRIBE,REVQUEUE,TRANS_DATE,TRANS_TIME,DOCTOR,REPT_TYPE,NAME:=PTNAME,ACCTNO,MRUN,REPORTKEY,VELTJOB,"
     "ORIGJOB,OTHER1:=SUBJECT"},
    {lsMPI, "MPI", "MPI_Table", "NAME:=PTNAME,ACCTNO,MRUN,OTHER1:=VISITDT,OTHER2:=PATSERV"},
    {lsOrders, "ORDERS", "Orders_Table", "ORDERNO,ACCTNO:=PATIENTID,DOCTOR:=ORDERDR,OTHER1:=EXAMDESC,OTHER2:=EXAMDATE"},
    {lsFaxQ, "FAXQ", "FaxQ_Table", "DOMAIN,SITE,NAME,OTHER1:=ADDRCODE"},
    {lsFaxDtl, "FAXDTL", "FaxDtl_Table",
     "SITE:=REPTSITE,SCRIBE,TRANS_DATE,TRANS_TIME,REPT_TYPE,ACCTNO,MRUN,VELTJOB,ORIGJOB,DOCTOR,NAME:=PTNAME,REPORTKEY"},
    {lsDmReports, "dmREPORTS", "", ""},
    {lsDistrib, "DISTRIB", "Distribute_Table",
     "DOMAIN,SITE,SCRIBE,TRANS_DATE,TRANS_TIME,DOCTOR,REPT_TYPE,NAME:=PTNAME,ACCTNO,MRUN,VELTJOB,ORIGJOB,REPORTKEY"},
    {lsStats, "STATS", "Stats_Table",
     "DOMAIN,SITE,STATUSDESC,REVQUEUE,SCRIBE,TRANS_DATE,TRANS_TIME,DOCTOR,REPT_TYPE,NAME:=PTNAME,ACCTNO,MRUN,VELTJOB,"
     "ORIGJOB,REPORTKEY,ORDERNO"},
    {lsReporting, "REPORTING", "", ""},
};

}  // namespace

// Creates the table object through ResetLog but does not open it. Until it is opened, every write
// returns at once.
TComLog::TComLog() { ResetLog(); }

TComLog::~TComLog() {
    try {
        CloseLog();
    } catch (...) {  // a destructor cannot report
        TraceIgnored("ComLog: closing the log as it ends");
    }
}

// Built on first call and destroyed at process exit, when its destructor closes the table.
TComLog& ComLog() {
    static TComLog writer;
    return writer;
}

// Keeps an existing table object and leaves the data module as it is, clearing only the
// per-message state.
void TComLog::ResetLog() {
    if (!table_) table_ = std::make_unique<CommLog_Table>();
    source_ = oneShotSource_ = 0;
    site_.clear();
    user_.clear();
    oneShotSite_ = oneShotUser_ = kNone;
    bad_ = keepCase_ = false;
    reportingName_.clear();
}

void TComLog::CloseLog() {
    if (table_ && table_->Active()) table_->CloseTable();
}

// Setting the standing value also drops any pending one-shot value, so an older one-shot cannot
// override it. SetUser and SetSource follow the same rule, with 0 meaning no source kind.
void TComLog::SetSite(const std::string& text, bool oneShot) {
    if (oneShot) {
        oneShotSite_ = text;
    } else {
        site_ = text;
        oneShotSite_ = kNone;
    }
}

void TComLog::SetUser(const std::string& text, bool oneShot) {
    if (oneShot) {
        oneShotUser_ = text;
    } else {
        user_ = text;
        oneShotUser_ = kNone;
    }
}

void TComLog::SetSource(int kind, bool oneShot) {
    if (oneShot) {
        oneShotSource_ = kind;
    } else {
        source_ = kind;
        oneShotSource_ = 0;
    }
}

// Hands out the one-shot value once and resets it. For example with one-shot "EAST" and fallback
// "WEST", the first call gives "EAST" and the next call gives "WEST".
std::string TComLog::OneShot(std::string& oneShot, const std::string& fallback) {
    if (oneShot == kNone) return fallback;
    return std::exchange(oneShot, kNone);
}

void TComLog::WriteLogRecord(int level, const std::string& messageText) {
    if (!table_ || !table_->Active()) return;
    // A CR becomes ". " and then an LF becomes " ". For example "a\r\nb" becomes "a.  b", so the
    // message fits on one line.
    std::string message = ReplaceString(messageText, "\r", ". ");
    message = ReplaceString(message, "\n", " ");
    CommLog_Table& t = *table_;
    TRecordEdit record(t, TRecordEdit::Mode::Append);
    t.sStr("SERVERNAME", ComputerName());
    t.sStr("DATE", TodayText());
    const std::string program = Installation().programId;
    // Only these two programs get milliseconds: the last three digits of the milliseconds since
    // midnight, appended after a dot.
    if (program == "KVCLIENT" || program == "KVSOLO") {
        t.sStr("TIME", TimeToHHMMSS(NowTimeText()) + "." + RightChars(std::to_string(MillisecondsToday()), 3));
    } else {
        t.sStr("TIME", NowTimeText());
    }
    t.sStr("ROUTINE", Installation().processIdText);
    t.sStr("LEVEL", std::to_string(level));
    t.sStr("MSG", keepCase_ ? message : UpperCase(message));
    // SITE and USER take the one-shot value when there is one, consuming it, and the standing
    // value otherwise.
    t.sStr("SITE", OneShot(oneShotSite_, site_));
    t.sStr("USER", OneShot(oneShotUser_, user_));
    // The BAD flag marks this record only and is cleared as it is read.
    t.sBool("BAD", std::exchange(bad_, false));
    AddSourceFields();
    record.Post();
}

// Writes no source fields, site or user, and leaves the one-shot values untouched for the next
// WriteLogRecord.
void TComLog::WriteProgramLine(int level, const std::string& text, const std::string& date, const std::string& time,
                               bool continued) {
    if (!table_ || !table_->Active()) return;
    CommLog_Table& t = *table_;
    TRecordEdit record(t, TRecordEdit::Mode::Append);
    t.sStr("SERVERNAME", ComputerName());
    t.sStr("DATE", date);
    t.sStr("TIME", time);
    t.sStr("ROUTINE", Installation().processIdText);
    t.sStr("LEVEL", std::to_string(level));
    t.sStr("MSG", text);
    if (continued) t.sStr("OTHER1", "CONTINUED");
    record.Post();
}

void TComLog::AddSourceFields() {
    if (source_ == 0 && oneShotSource_ == 0) return;
    // A one-shot kind wins over the standing one and is consumed even if no table entry matches
    // it.
    const int kind = oneShotSource_ != 0 ? oneShotSource_ : source_;
    oneShotSource_ = 0;  // the default stays for the next record
    CommLog_Table& t = *table_;
    for (const SourceCopy& copy : kSourceCopies) {
        if (copy.kind != kind) continue;
        t.sStr("SOURCE", copy.word);
        // The reporting kind uses the standing user (not the one-shot one), the name set by
        // SetReportingName, and the time of writing.
        if (kind == lsReporting) {
            t.sStr("SCRIBE", user_);
            t.sStr("NAME", reportingName_);
            t.sStr("TRANS_DATE", TodayText());
            t.sStr("TRANS_TIME", NowTimeText());
        }
        // These two kinds replace the SITE written earlier with the installation's site code, and
        // their field lists do not write SITE again.
        if (kind == lsMPI || kind == lsOrders) t.sStr("SITE", Installation().siteCode);
        if (!dm_ || !*copy.className) return;
        TSchemaTable& source = dm_->Table(copy.className);
        // A closed source or one with no current record (RecNo 0) leaves only SOURCE and the
        // fields above.
        if (!source.Active() || source.RecNo() == 0) return;
        for (int i = 1;; ++i) {
            // GetToken counts from 1, and the loop ends at the first empty token.
            const std::string pair = GetToken(copy.fields, i, ',');
            if (pair.empty()) break;
            const size_t assign = pair.find(":=");
            const std::string logField = pair.substr(0, assign);
            const std::string sourceField = assign == std::string::npos ? pair : pair.substr(assign + 2);
            try {
                t.sStr(logField, source.vStr(sourceField));
            } catch (const std::exception&) {  // a field the source lacks is left empty
                TraceIgnored("ComLog: a source field");
            }
        }
        // The few values that are not a plain copy.
        auto value = [&](TSchemaTable& from, const char* field) {
            try {
                return from.Active() && from.RecNo() != 0 ? from.vStr(field) : std::string();
            } catch (const std::exception&) {
                return std::string();
            }
        };
        // The addendum note is written only when ADDENDUM is not blank. For example "2" gives
        // OTHER1 "ADDENDUM #2".
        if (kind == lsReports && !Trim(value(source, "ADDENDUM")).empty()) t.sStr("OTHER1", "ADDENDUM #" + value(source, "ADDENDUM"));
        if (kind == lsRepIndex) t.sStr("STATUSDESC", value(dm_->Table("Reports_Table"), "STATUSDESC"));
        if (kind == lsFaxQ) {
            // The plain copy of NAME is written again in upper case, and OTHER2 joins the fax area
            // and fax phone with nothing between them.
            t.sStr("NAME", UpperCase(value(source, "NAME")));
            t.sStr("OTHER2", value(source, "FAXAREA") + value(source, "FAXPHONE"));
        }
        if (kind == lsFaxDtl) t.sStr("OTHER1", value(dm_->Table("FaxQ_Table"), "ADDRCODE"));
        return;
    }
}

// The routine is not used. Levels are 0 for information, 1 for warning and 2 for error.
void TComLog::LogInfo(const std::string&, const std::string& message) { WriteLogRecord(0, message); }

void TComLog::LogWarning(const std::string& routine, const std::string& message) {
    // The error file gets the standing site, not the one-shot site that WriteLogRecord has just
    // consumed. It is written with the default 60-day purge and no dialog.
    WriteLogRecord(1, message);
    WriteErrorFile(routine, site_, message, 1, -1, false);
}

void TComLog::LogError(const std::string& routine, const std::string& message) {
    WriteLogRecord(2, message);
    WriteErrorFile(routine, site_, message, 2, -1, false);
}

// Does nothing when the log table is not open. The standing values are cleared at the end even
// after a failure, and clearing them drops any pending one-shot values too.
void LogMsg(const std::string& message, int sourceKind, bool isError) {
    TComLog& log = ComLog();
    if (!log.LogTable().Active()) return;
    try {
        log.SetSource(sourceKind, false);
        log.SetUser(Installation().currentUser, false);
        std::string site;
        if (TDM* dm = log.DataModule()) {
            TSchemaTable& sites = dm->Table("Sites_Table");
            // The site comes from the Sites_Table current record and stays "" without a data
            // module or a current record.
            if (sites.Active() && sites.RecNo() != 0) site = sites.vStr("SITE");
        }
        log.SetSite(site, false);
        if (isError) log.LogError("", message);
        else log.LogInfo("", message);
    } catch (const std::exception&) {  // logging never stops the caller
        TraceIgnored("LogMsg");
    }
    log.SetSource(0, false);
    log.SetUser("", false);
    log.SetSite("", false);
}

void WriteErrorFileLine(const std::string& routine, const std::string& site, const std::string& messageText, int kindIn,
                        int keepDaysIn, bool show) {
    // -1 means 60 days. Zero or a negative value skips the purge below.
    const int keepDays = keepDaysIn == -1 ? 60 : keepDaysIn;
    // Any kind other than 2 is written as kind 1.
    const int kind = kindIn == 2 ? 2 : 1;
    // Only CR is replaced here, and an LF stays in the line.
    const std::string message = ReplaceString(messageText, "\r", " ");
    const std::string folder = AddBackslash(Installation().errorsFolder);
    ForceDirectory(folder);
    TextFile file;
    // The file is named yymmdd.1 or yymmdd.2 for today. If it cannot be opened, the call returns
    // without showing the message or purging.
    if (TryOpenTextFile(file, folder + DateToYYMMDD(TodayText()) + "." + std::to_string(kind), TextFileMode::Append) != 0) return;
    std::string exe = Installation().programId;
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // On Linux the running executable's file name is used, and the program id only when the link
    // cannot be read.
    if (!ec) exe = UpperCase(path.filename().string());
    try {
        file.WriteLine(TodayText() + "^" + NowTimeText() + "^" + exe + "^" + UpperCase(routine) + "^" + UpperCase(site) +
                       "^" + UpperCase(message));
        file.Close();
    } catch (const std::exception&) {
        // A failed write also skips the dialog and the purge.
        return;
    }
    if (show) ErrMsg(site.empty() ? message : site + "\n" + message);
    if (keepDays > 0) {
        // Both kinds are purged on every call, whichever kind was written.
        DeleteOldFiles(folder, "??????.1", keepDays);
        DeleteOldFiles(folder, "??????.2", keepDays);
    }
}

// Must be called before WriteErrorFile output reaches these files.
void InstallErrorFileWriter() { SetErrorFileWriter(WriteErrorFileLine); }

}  // namespace kv
