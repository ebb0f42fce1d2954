#pragma once
// The small desktop helpers that need the window system: the default printer, the screen's
// font DPI, the wait cursor, the standard look of lookup grids, and the start-up checks of the
// printer and the screen.
#include <QTableView>
#include <string>

namespace kv {

// The default printer's name cut before " ON " (any case); empty without a printer.
std::string DefaultPrinterName();
// The screen's logical DPI (what the registry's font DPI stood for); 0 without a screen.
int FontDpi();
void BeginWait();
void EndWait();
// Captions of the lookup grids' columns (MRUN "MED Rec#", ...), upper-cased titles, widths.
void FormatGrid(QTableView& grid);
// Raises EHalt for a "Print to Fax" default printer or a screen narrower than 768 pixels.
void CheckDesktop(const std::string& programId);

}  // namespace kv
