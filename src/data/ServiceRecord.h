#pragma once
// The service record (one row of the service control table) as the controller and the services
// read and write it: its field names, the status texts the controller writes, and the two
// rules by which MODE and STATUS are read.
#include <string>

namespace kv::ServiceRecord {

// Field names.
inline constexpr char kCode[] = "CODE";
inline constexpr char kDesc[] = "DESC";
inline constexpr char kInactive[] = "INACTIVE";
inline constexpr char kMode[] = "MODE";
inline constexpr char kSchDom[] = "SCHDOM";
inline constexpr char kSchDow[] = "SCHDOW";
inline constexpr char kSchMins[] = "SCHMINS";
inline constexpr char kSchTime1[] = "SCHTIME1";
inline constexpr char kSchTime2[] = "SCHTIME2";
inline constexpr char kSchTime3[] = "SCHTIME3";
inline constexpr char kSchTime4[] = "SCHTIME4";
inline constexpr char kRunSecs[] = "RUNSECS";
inline constexpr char kSourcePath[] = "SOURCEPATH";
inline constexpr char kSourceMask[] = "SOURCEMASK";
inline constexpr char kProgPath[] = "PROGPATH";
inline constexpr char kProgram[] = "PROGRAM";
inline constexpr char kParams[] = "PARAMS";
inline constexpr char kIniParams[] = "INIPARAMS";
inline constexpr char kLoaded[] = "LOADED";
inline constexpr char kResponding[] = "RESPONDING";
inline constexpr char kStopFlag[] = "STOPFLAG";
inline constexpr char kSrcFiles[] = "SRCFILES";
inline constexpr char kStatus[] = "STATUS";
inline constexpr char kStartDate[] = "STARTDATE";
inline constexpr char kStartTime[] = "STARTTIME";
inline constexpr char kStopDate[] = "STOPDATE";
inline constexpr char kStopTime[] = "STOPTIME";
inline constexpr char kActiveDate[] = "ACTIVEDATE";
inline constexpr char kActiveTime[] = "ACTIVETIME";
inline constexpr char kTranDate[] = "TRANDATE";
inline constexpr char kTranTime[] = "TRANTIME";
inline constexpr char kTranDesc[] = "TRANDESC";
inline constexpr char kTranTotal[] = "TRANTOTAL";
inline constexpr char kErrorDate[] = "ERRORDATE";
inline constexpr char kErrorTime[] = "ERRORTIME";
inline constexpr char kErrorDesc[] = "ERRORDESC";
inline constexpr char kErrorTotal[] = "ERRORTOTAL";
inline constexpr char kRestart[] = "RESTART";
inline constexpr char kNotServer[] = "NOTSERVER";
inline constexpr char kServerName[] = "SERVERNAME";
inline constexpr char kPid[] = "PID";
inline constexpr char kWinService[] = "WINSERVICE";
inline constexpr char kMapping[] = "MAPPING";
inline constexpr char kDateLastModified[] = "DATELASTMODIFIED";
inline constexpr char kUserLastModified[] = "USERLASTMODIFIED";

// MODE texts, as supervision reads them.
inline constexpr char kModeManual[] = "MANUAL";
inline constexpr char kModeAutomatic[] = "AUTOMATIC";
inline constexpr char kModeScheduled[] = "SCHEDULED";

// Status texts the controller writes.
inline constexpr char kStatusClosed[] = "Closed";
inline constexpr char kStatusCrashed[] = "Crashed!";
inline constexpr char kStatusRunning[] = "Running";
inline constexpr char kStatusStopped[] = "Stopped";

enum class Mode { Manual, Automatic, Scheduled, Other };
// Blank: nothing written yet (a record that never ran).
enum class Status { Closed, Crashed, Stopped, Idle, Blank, Other };

// MODE as supervision reads it: the stored text exactly ("Automatic" is not automatic).
Mode ModeForSupervision(const std::string& stored);
// MODE as the service list's glyph reads it: trimmed and upper-cased.
Mode ModeForGlyph(const std::string& stored);
// STATUS, trimmed and upper-cased, as supervision and the glyph both read it.
Status ParseStatus(const std::string& stored);

}  // namespace kv::ServiceRecord
