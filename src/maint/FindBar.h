#pragma once
// The find bar under a maintenance grid: a text looked for, case-insensitive, in the shown
// columns of the records in the grid's order and filter, from the current record on (Next) or
// back (Previous), round past the end. The walk runs on a thread of its own with a reader of
// its own, so the window stays usable; a progress line counts the records read, Esc (or Stop)
// ends it, and "Not found" says when no record holds the text.
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "maint/GridFind.h"

class QLabel;
class QPushButton;

namespace kv {

class TKstAdsTable;

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);
    ~FindBar() override;

    // Shows the bar with its text selected, ready for typing.
    void Open();
    // Looks for the text in `fields` (positions in the table's fields) of `table`'s records,
    // starting beside its current record. A search still running is stopped first.
    void Find(TKstAdsTable& table, std::vector<int> fields, bool forward);
    // Ends a running search ("Stopped"); the current record stays where it was.
    void Stop();
    bool Running() const { return running_ != nullptr; }
    QString Text() const { return edtFind->text(); }

    QLineEdit* edtFind;
    QLabel* lblFindStatus;
    QPushButton *btnFindNext, *btnFindPrevious, *btnFindClose;

signals:
    // The search found a record (its record number).
    void found(long long recNo);
    // Next or Previous asked for from the bar itself (its buttons, Enter in its text).
    void findRequested(bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job {
        std::atomic<bool> stop{false}, finished{false};
        std::atomic<long long> read{0};
        std::mutex mutex;
        EngineTable* reader = nullptr;  // under mutex while the walk runs
        FindResult result;
        std::string error;
    };
    struct Walk {
        std::thread thread;
        std::shared_ptr<Job> job;
    };
    void Poll();
    // Collects the walk's thread; `stopped` when Stop asked for the end.
    void End(bool stopped);

    std::unique_ptr<Walk> running_;
    QTimer poll_;
};

}  // namespace kv
