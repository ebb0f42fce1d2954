#pragma once
// Lines for stderr. When stderr is connected to the systemd journal (JOURNAL_STREAM names the
// same file as stderr), each line starts with its syslog priority ("<3>" an error, "<4>" a
// warning, "<5>" a notice, "<6>" information), so the journal files it at that priority;
// on a terminal or in a file the line is written as it is.
#include <string>

namespace kv {

// Writes `line` and a line feed to stderr at `priority` (LOG_ERR, LOG_WARNING, ... of
// <syslog.h>) and flushes it.
void WriteStderrLine(int priority, const std::string& line);

// True when stderr is the journal stream named by JOURNAL_STREAM ("device:inode").
bool StderrIsJournal();

}  // namespace kv
