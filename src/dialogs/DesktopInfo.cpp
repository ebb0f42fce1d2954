/*
 * Provides the desktop helpers: the default printer's name (read directly, or by a forked child
 * that writes it down a pipe), the screen DPI, the override wait cursor, the lookup-grid captions
 * and widths, and the start-up checks. DefaultPrinterQuery starts its child in the constructor;
 * Answer or the destructor collects the child once through Finish, which resets both handles to
 * -1.
 */
#include "dialogs/DesktopInfo.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPrinterInfo>
#include <QScreen>

#include "data/Installation.h"
#include "util/StrUtil.h"

namespace kv {

std::string DefaultPrinterName() {
    try {
        const std::string name = QPrinterInfo::defaultPrinterName().toStdString();
        // The search runs on an upper-cased copy so " on " in any case matches; "Laser on host"
        // gives "Laser".
        const size_t on = UpperCase(name).find(" ON ");
        return on == std::string::npos ? name : name.substr(0, on);
    } catch (...) {
        // Any exception from the print system gives an empty name, the same as having no printer.
        return {};
    }
}

DefaultPrinterQuery::DefaultPrinterQuery() {
    int pipe[2];
    // O_CLOEXEC keeps the pipe's ends out of programs the process later executes; on failure
    // child_ and answer_ stay -1 and Answer returns empty.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    // In the child, partial writes are resumed and EINTR retried; any other failure stops writing,
    // and the parent gets whatever arrived.
    if (child_ == 0) {
        const std::string name = DefaultPrinterName();
        for (size_t written = 0; written < name.size();) {
            const ssize_t n = ::write(pipe[1], name.data() + written, name.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
        ::_exit(0);  // nothing of the parent's (buffers, atexit handlers) runs twice
    }
    ::close(pipe[1]);
    // When fork failed, the read end is closed too and answer_ stays -1.
    if (child_ < 0) {
        ::close(pipe[0]);
        return;
    }
    // The write end was closed above, so read returns 0 once the child exits.
    answer_ = pipe[0];
}

DefaultPrinterQuery::~DefaultPrinterQuery() { Finish(); }

std::string DefaultPrinterQuery::Answer() {
    Finish();
    return name_;
}

void DefaultPrinterQuery::Finish() {
    // The loop reads to end of file, retrying EINTR and stopping on other errors.
    if (answer_ >= 0) {
        char buffer[256];
        for (ssize_t n; (n = ::read(answer_, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            name_.append(buffer, static_cast<size_t>(n));
        }
        ::close(answer_);
        answer_ = -1;
    }
    // Waiting reaps the child so no zombie is left; the wait is retried on EINTR.
    if (child_ > 0) {
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
}

int FontDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInch()) : 0;
}

void BeginWait() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Processing events lets the cursor change appear before the caller's blocking work begins.
    QCoreApplication::processEvents();
}

void EndWait() {
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

void FormatGrid(QTableView& grid) {
    // Headers match these field names after upper-casing; any other header keeps its upper-cased
    // title.
    static const std::pair<const char*, const char*> kCaptions[] = {
        {"MRUN", "MED Rec#"},       {"ACCTNO", "ACCOUNT# "},     {"PTNAME", "PATIENT Name"},  {"REPT_TYPE", "REPT TYPE"},
        {"VISITDT", "VISIT DATE"},  {"ORIGJOB", "ORIG JOB#"},    {"VELTJOB", "JOB#"},         {"BIRTHDT", "BIRTH DATE"},
        {"PATSERV", "SERVICE"},     {"DOCTOR", "PROVIDER#"},     {"SCRIBE", "USER ID "},      {"TRANS_DATE", "TYPED DT"},
        {"TRANS_TIME", "TYPED TM"}, {"DICT_DATE", "DICTATE DT"}, {"DICT_TIME", "DICTATE TM"}, {"DISDT", "DISCHARGED"},
        {"ADMDT", "ADMIT DATE"},    {"ATTDR", "ATTENDING"},      {"REFDR", "REFERRING"},      {"SURGDR", "SURGEON"}};
    QAbstractItemModel* model = grid.model();
    if (!model) return;
    const QFontMetrics metrics(grid.font());
    int total = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        std::string caption = UpperCase(model->headerData(c, Qt::Horizontal).toString().toStdString());
        for (const auto& [field, text] : kCaptions) {
            if (caption == field) caption = text;
        }
        model->setHeaderData(c, Qt::Horizontal, QString::fromStdString(caption));
        const int width = metrics.horizontalAdvance(QString::fromStdString(caption)) + 2;
        // Columns are only widened to fit the caption plus 2 pixels, never narrowed.
        if (grid.columnWidth(c) < width) grid.setColumnWidth(c, width);
        total += grid.columnWidth(c);
    }
    const int last = model->columnCount() - 1;
    // A grid 800 wide with columns totalling 600, the last being 100, gets a last column of 800 -
    // 500 - 45 = 255.
    if (last >= 0 && total < grid.width()) {
        grid.setColumnWidth(last, grid.width() - (total - grid.columnWidth(last)) - 45);
    }
}

void CheckDesktop(const std::string& programId, const std::string& defaultPrinter, std::optional<int> screenWidth) {
    if (programId == "KVREQSVR") return;
    if (UpperCase(defaultPrinter) == "PRINT TO FAX") throw EHalt("Cannot have \"Print to Fax\" as your default printer");
    // The primary screen's width is used only when the caller gave none; with neither, no width
    // check runs.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); !screenWidth && screen) screenWidth = screen->size().width();
    if (screenWidth && *screenWidth < 768) throw EHalt("Corvello requires a minimum video resolution of 800 X 600");
}

}  // namespace kv
