#include "editors/ServiceFields.h"

#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

const std::vector<ServiceFieldEdit>& ServiceFieldEdits() {
    // C++ builds a function-local static once, on the first call, even when calls come from
    // several threads.
    static const std::vector<ServiceFieldEdit> edits = {
        {"edtCode", "code", "Service Code", "Main", true, 0,
         "Enter a unique code to identify this service.  Usually, you can use the name of the program (e.g. KVCOMM), "
         "but if the same program will be running more than once, you must create a different name for each "
         "instance.",
         "(no blanks or special characters)"},
        {"edtDesc", "desc", "Description", "Main", false, 0, "Enter a short description of this service.", ""},
        {"edtProgram", "program", "Program Name", "Main", false, 0,
         "Specify the name of the program, including the .EXE.", ""},
        {"edtParams", "params", "Parameters", "Main", false, 0, "Specify any command line parameters here.", ""},
        {"edtServerName", "servername", "Server Name", "Main", true, 0, "",
         "(Name of server that will run this service)"},
        {"edtSourcePath", "sourcepath", "Source Files Path", "Main", false, 0,
         "If the application processes files, specify the path where those files are to be found.  For example, "
         "KVFAX expects to look for file in %ROOT%\\FAX.",
         ""},
        {"edtSourceMask", "sourcemask", "Source Files Mask", "Main", false, 0,
         "Specify the file mask for the service to use when looking for files to process in the Source path.  "
         "Example:  *.TXT",
         ""},
        {"edtRunSecs", "runsecs", "Run Interval (seconds)", "Main", false, 3,
         "Specify how often (in seconds) the application will look for work to do.", ""},
        {"edtSchDom", "schdom", "Day of Month", "Schedule", false, 2, "", "1 - 31"},
        {"edtSchDow", "schdow", "Days of the Week", "Schedule", true, 0, "",
         "1=Sun, 2=Mon, 3=Tue, 4=Wed, 5=Thr, 6=Fri, 7=Sat"},
        {"edtSchTime1", "schtime1", "Time of Day 1", "Schedule", false, 5, "",
         "HH:MM military  (Required for Day of Month or Day of Week)"},
        {"edtSchTime2", "schtime2", "Time of Day 2", "Schedule", false, 5, "", "HH:MM military"},
        {"edtSchTime3", "schtime3", "Time of Day 3", "Schedule", false, 5, "", "HH:MM military"},
        {"edtSchTime4", "schtime4", "Time of Day 4", "Schedule", false, 5, "", "HH:MM military"},
        {"edtSchMins", "schmins", "Every ", "Schedule", false, 0, "", "Minutes"},
        {"edtStartDate", "startdate", "Last Run Date", "Schedule", false, 0, "", ""},
        {"edtStartTime", "starttime", "Last Run Time", "Schedule", false, 0, "", ""},
    };
    return edits;
}

const ServiceFieldEdit& ServiceFieldEditOf(const std::string& field) {
    for (const ServiceFieldEdit& edit : ServiceFieldEdits()) {
        // A linear scan is enough for seventeen entries; the first match in table order wins.
        if (SameText(edit.field, field)) return edit;
    }
    // The caller gets no null edit to check. An unknown field is an error the caller must handle
    // or let propagate.
    throw EVeltError("No edit for field " + field);
}

}  // namespace kv
