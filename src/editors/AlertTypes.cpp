/*
 * Holds the fixed table of alert event types that the editor's radio group and the record checks
 * read. Each entry is built by Type from a code, a caption and a string of need letters. It also
 * carries the messages shown when a needed value is empty. AlertEventTypeOf finds a code by a
 * linear scan of the same table.
 */
#include "editors/AlertTypes.h"

namespace kv {

namespace {

// The needs of a type, as letters: h hours, v event value, f folder, t table, s sites.
AlertEventType Type(int code, const char* caption, const std::string& needs, const char* valueMessage = "",
                    const char* folderMessage = "") {
    // A flag is set when its letter occurs anywhere in needs, in any order: "vf" sets
    // needsEventValue and needsFolder, and "" sets none.
    const auto has = [&](char c) { return needs.find(c) != std::string::npos; };
    return {code, caption, has('h'), has('v'), has('f'), has('t'), has('s'), valueMessage, folderMessage};
}

// kFolder serves types 10 to 14, and kFileName serves types 15 to 18.
const char kFolder[] = "Please specify a folder";
const char kFileName[] = "Please specify the full path and filename in the Folder field";

}  // namespace

const std::vector<AlertEventType>& AlertEventTypes() {
    // Built once, on the first call. The entries keep this order, and AlertEventTypeOf hands out
    // pointers into this vector, which stay valid for the rest of the program.
    static const std::vector<AlertEventType> types = {
        Type(1, "Check E-Sign reports overdue (1)", ""),
        Type(2, "Check for new records in a table (2)", "t"),
        Type(3, "Check for no new records in a table (3)", "t"),
        Type(4, "Return number of records in table with filter (4)", "t"),
        Type(5, "Check Events table (5)", "hvs", "Please specify the program name in the Events value field. (e.g. KVMPI)"),
        Type(10, "Check if a folder is empty (10)", "f", "", kFolder),
        Type(11, "Check for new files in a folder (11)", "f", "", kFolder),
        Type(12, "Check for new files in folder greater than a specific size (12)", "vf",
             "Please specify the minimum file size", kFolder),
        Type(13, "Check for files in a folder exceeding a certain number (13)", "vf",
             "Please specify the number of files in the folder before an alert is raised", kFolder),
        Type(14, "Check if folder does not exist (14)", "f", "", kFolder),
        Type(15, "Check if file exists (15)", "f", "", kFileName),
        Type(16, "Check if file's age has not changed (16)", "f", "", kFileName),
        Type(17, "Return the number of files in a folder (17)", "f", "", kFileName),
        Type(18, "Check if file's age has changed (18)", "f", "", kFileName),
        Type(19, "Check if files are older than the maximum age in seconds (19)", "vf",
             "Please specify the maximum file age in seconds before an alert is raised",
             "Please specify the full path in the Folder field"),
        Type(50, "Check for minimum disk space free on a drive letter (50)", "vf",
             "Please specify the minimum disk space to check for before an alert is raised",
             "Please specify the drive letter (e.g. \"D\") in the Folder field"),
        Type(51, "Email a specific file (51)", "f", "", "Please specify the full path and filename of the file to email"),
        Type(52, "Check for Corvello service running and responding (52)", "v",
             "Please specify the JobCode of the service to check"),
        Type(53, "Check for Failed Faxes (53)", "s"),
        Type(54, "Check for Stale Status (54)", "v", "Please specify the Status Code in the \"Other Event Value\""),
    };
    return types;
}

const AlertEventType* AlertEventTypeOf(int code) {
    for (const AlertEventType& t : AlertEventTypes()) {
        // The first entry with a matching code wins; a code not in the table, such as 6, yields
        // nullptr.
        if (t.code == code) return &t;
    }
    return nullptr;
}

}  // namespace kv
