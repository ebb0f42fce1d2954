// kvdemo: writes the demo installation's service records for this machine, the parameter
// definitions of kvsample (so the service editor's Initialization page shows its fields), and as
// many more automatic sample services as asked (for load measurements), and a file wizard
// script that creates a sample service.
//   kvdemo SHAREDFOLDER [EXTRA]
#include <cstdio>
#include <cstdlib>

#include "ConfigDemo.h"
#include "data/TableClasses.h"
#include "data/Installation.h"
#include "data/ServiceRecord.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/SysInfo.h"
#include "WizardScripts.h"

using namespace kv;
namespace F = kv::ServiceRecord;

namespace {

// The initialization parameters kvsample understands, as parameter definition lines.
const char kSampleParamDefinitions[] =
    "#Work\r\n"
    "StampSecs;Seconds between signs of life;c;3;y;n;3;How often, in seconds, the service works and renews "
    "its activity stamp (at least 1).\r\n"
    "Busy;Never report idle;b;1;n;n;;When Y the service never writes IDLE as its status.\r\n"
    "#Test behaviour\r\n"
    "NoStamp;Write no activity stamp;b;1;n;n;;When Y the service never renews its activity stamp, so the "
    "controller finds it not responding.\r\n"
    "CrashAfter;Crash after (seconds);c;5;n;n;0;When above 0 the service ends without a word after so many "
    "seconds.\r\n"
    "IgnoreClose;Ignore close requests;b;1;n;n;;When Y the service ignores close requests and has to be "
    "killed.\r\n"
    "NoPid;Write no process identifier;b;1;n;n;;When Y the service never writes its PID.";

// Stores the kvsample definitions under the key KVSAMPLE in the parameters table of folder. A key
// that is already found leaves the record unchanged.
void WriteSampleParamDefinitions(const std::string& folder) {
    Params_Table params;
    params.Open(0, folder);
    if (params.FindKey({"KVSAMPLE"})) return;
    params.AppendRec();
    params.sStr("FIELD", "KVSAMPLE");
    params.sStr("DATA", kSampleParamDefinitions);
    params.PostRec();
}

}  // namespace

// Exit codes are 2 for a wrong argument count, 1 for any std::exception raised while writing, and
// 0 once everything is written.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kvdemo SHAREDFOLDER [EXTRA]\n");
        return 2;
    }
    // EXTRA is read with atoi, so text that is not a number gives 0. A value of 0 or below adds no
    // load services.
    const int extra = argc == 3 ? std::atoi(argv[2]) : 0;
    try {
        Installation().sourceMode = '1';
        // An installation whose machines share their tables (the marker system/RemoteADS) keeps
        // them on its database server.
        const std::string shared = AddBackslash(argv[1]);
        // A shared value such as /kv/system/shared/ gives the root /kv/. Any other folder is used
        // as the root itself.
        const std::string tail = "system/shared/";
        // The length check must come first: with a shorter string, size() - tail.size() would wrap
        // around and compare would throw.
        const bool layout = shared.size() >= tail.size() && shared.compare(shared.size() - tail.size(), tail.size(), tail) == 0;
        const std::string root = layout ? shared.substr(0, shared.size() - tail.size()) : shared;
        SetRootFolder(root);
        // The engine is chosen before any table is opened: 1 when the root holds system/RemoteADS,
        // otherwise 0. The environment variable's value is passed along as the second argument.
        ChooseTableEngine(FileFound(root + "system/RemoteADS") ? 1 : 0, GetEnvVar("CORVELLO_POSTGRES_CONNECTION"));
        JobCtrl_Table table;
        // The table is opened on argv[1] as given, not on the normalised shared or root values.
        table.Open(0, argv[1]);
        struct Service {
            const char* code;
            const char* desc;
            const char* mode;
            const char* program;
            const char* params;
            const char* iniParams;  // the same settings as initialization parameters
            bool notServer;
        };
        const Service services[] = {
            {"KVSAMPLE1", "Sample service one", "AUTOMATIC", "kvsample", "/stampsecs=2", "STAMPSECS=2", false},
            {"KVSAMPLE2", "Sample service two", "AUTOMATIC", "kvsample", "/stampsecs=3", "STAMPSECS=3", false},
            {"KVSCHED", "Scheduled every minute", "SCHEDULED", "kvsample", "/crashafter=20", "CRASHAFTER=20", false},
            {"KVMANUAL", "Manual program, not a server", "MANUAL", "kvsample", "", "", true},
        };
        const std::string server = ComputerName();
        for (const Service& s : services) {
            // An existing code is skipped, not updated, so a rerun keeps any edits made to that
            // service.
            if (table.FindKey({s.code})) continue;
            table.AppendRec();
            table.sStr(F::kCode, s.code);
            table.sStr(F::kDesc, s.desc);
            table.sStr(F::kMode, s.mode);
            table.sStr(F::kProgram, s.program);
            table.sStr(F::kParams, s.params);
            table.sStr(F::kIniParams, s.iniParams);
            table.sBool(F::kNotServer, s.notServer);
            // Every demo service is bound to this machine's name and starts with the closed
            // status.
            table.sStr(F::kServerName, server);
            table.sStr(F::kStatus, F::kStatusClosed);
            // Only the scheduled service gets a schedule: every minute, from a fixed start date
            // and time.
            if (std::string(s.mode) == F::kModeScheduled) {
                table.sInt(F::kSchMins, 1);
                table.sStr(F::kStartDate, "01/01/2020");
                table.sStr(F::kStartTime, "00:00:00");
            }
            table.PostRec();
        }
        // Load services are named KVLOAD01, KVLOAD02 and so on up to EXTRA. %02d pads to at least
        // two digits, so 100 gives KVLOAD100. Codes already present are skipped, so raising EXTRA
        // on a later run adds only the new ones.
        for (int i = 1; i <= extra; ++i) {
            char code[32];
            std::snprintf(code, sizeof code, "KVLOAD%02d", i);
            if (table.FindKey({code})) continue;
            table.AppendRec();
            table.sStr(F::kCode, code);
            table.sStr(F::kDesc, "Load sample");
            table.sStr(F::kMode, F::kModeAutomatic);
            table.sStr(F::kProgram, "kvsample");
            table.sStr(F::kParams, "/stampsecs=5");
            table.sStr(F::kIniParams, "STAMPSECS=5");
            table.sStr(F::kServerName, server);
            table.sStr(F::kStatus, F::kStatusClosed);
            table.PostRec();
        }
        // These run after the services, into the same folder, and each one guards itself against
        // writing twice.
        WriteSampleParamDefinitions(argv[1]);
        WriteConfigurationDemo(argv[1]);
        WriteSampleWizardScript(argv[1], server);
        std::printf("demo services written for %s\n", server.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvdemo: %s\n", e.what());
        return 1;
    }
}
