#pragma once
// The small desktop helpers that need the window system: the default printer, the screen's
// font DPI, the wait cursor, the standard look of lookup grids, and the start-up checks of the
// printer and the screen.
#include <sys/types.h>

#include <QTableView>
#include <optional>
#include <string>

namespace kv {

// The default printer's name cut before " ON " (any case); empty without a printer.
std::string DefaultPrinterName();

// DefaultPrinterName asked in a child process: the print system's client and what it brings
// (TLS, printer discovery, Kerberos: megabytes) then never load into a long-running program for
// one question at its start. Make it while the process has a single thread, before the
// application object: a fork of a threaded process may inherit a lock no thread will release.
class DefaultPrinterQuery {
public:
    DefaultPrinterQuery();
    ~DefaultPrinterQuery();
    DefaultPrinterQuery(const DefaultPrinterQuery&) = delete;
    DefaultPrinterQuery& operator=(const DefaultPrinterQuery&) = delete;
    // Waits for the child's answer; empty when there is no default printer or no answer.
    std::string Answer();

private:
    void Finish();
    int answer_ = -1;  // the pipe's end the child writes to
    pid_t child_ = -1;
    std::string name_;
};
// The screen's logical DPI (what the registry's font DPI stood for); 0 without a screen.
int FontDpi();
void BeginWait();
void EndWait();
// The wait cursor for as long as it lives, however the work in between ends.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
// Captions of the lookup grids' columns (MRUN "MED Rec#", ...), upper-cased titles, widths.
void FormatGrid(QTableView& grid);
// Raises EHalt for a "Print to Fax" default printer or a screen narrower than 768 pixels (the
// primary screen's width, or `screenWidth` when given).
void CheckDesktop(const std::string& programId, const std::string& defaultPrinter, std::optional<int> screenWidth = std::nullopt);

}  // namespace kv
