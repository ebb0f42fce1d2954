/*
 * Searches a table's records for a text on a worker thread and reports the outcome in the bar.
 * Find stops any earlier walk, opens a reader of its own from the table and starts a thread that
 * runs FindInOrder from the current record, matching case-insensitively over the chosen fields;
 * the thread writes into a Job it shares with the bar. A 20 ms timer polls the Job for progress
 * and completion, and End joins the thread and turns the outcome into a status or the found
 * signal. Stop sets the stop flag and interrupts the reader under the Job's mutex before joining.
 */
#include "maint/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "data/AdsTable.h"
#include "data/FieldValues.h"

namespace kv {

FindBar::FindBar(QWidget* parent) : QWidget(parent) {
    setObjectName("pnlFind");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel("Find");
    edtFind = new QLineEdit;
    edtFind->setObjectName("edtFind");
    edtFind->setToolTip("Text looked for in the columns shown, in any case (Enter or F3: next, Shift+F3: previous)");
    // Lets eventFilter turn Enter in the text into a forward search.
    edtFind->installEventFilter(this);
    label->setBuddy(edtFind);
    const auto button = [&](QPushButton*& b, const char* name, const QString& text) {
        b = new QPushButton(text);
        b->setObjectName(name);
        b->setAutoDefault(false);
        // A click leaves the keyboard focus in the text box.
        b->setFocusPolicy(Qt::NoFocus);
    };
    button(btnFindNext, "btnFindNext", "Next (F3)");
    button(btnFindPrevious, "btnFindPrevious", "Previous (Shift+F3)");
    button(btnFindClose, "btnFindClose", "Close");
    lblFindStatus = new QLabel;
    lblFindStatus->setObjectName("lblFindStatus");
    row->addWidget(label);
    row->addWidget(edtFind, 1);
    row->addWidget(btnFindNext);
    row->addWidget(btnFindPrevious);
    row->addWidget(lblFindStatus, 1);
    row->addWidget(btnFindClose);
    connect(btnFindNext, &QPushButton::clicked, this, [this] { emit findRequested(true); });
    connect(btnFindPrevious, &QPushButton::clicked, this, [this] { emit findRequested(false); });
    connect(btnFindClose, &QPushButton::clicked, this, [this] {
        Stop();
        hide();
    });
    connect(edtFind, &QLineEdit::textEdited, lblFindStatus, &QLabel::clear);
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, &FindBar::Poll);
    // Starts hidden; Open or Find with an empty text shows it.
    hide();
}

FindBar::~FindBar() {
    // A joinable std::thread destroyed unjoined ends the program, so a running walk is stopped and
    // joined here.
    Stop();
}

void FindBar::Open() {
    show();
    edtFind->setFocus();
    edtFind->selectAll();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtFind && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit findRequested(true);
            // Consuming the key keeps it from reaching a default button of the window.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::Find(TKstAdsTable& table, std::vector<int> fields, bool forward) {
    // Only one walk exists at a time, in running_.
    Stop();
    const QString needle = edtFind->text();
    // With nothing to look for, the bar is shown and focused instead of starting a walk.
    if (needle.isEmpty()) {
        Open();
        return;
    }
    // Shared, because the thread keeps its own copy alive even after the bar drops running_.
    auto job = std::make_shared<Job>();
    std::unique_ptr<EngineTable> reader = table.OpenReader();
    // The thread owns the reader; this raw pointer is only for Stop to interrupt it.
    job->reader = reader.get();
    const long long from = table.RecNo();
    std::vector<FieldDesc> descs;
    // Descriptions are copied so the thread never reads the table's fields itself.
    for (int f : fields) descs.push_back(table.Fields()[static_cast<size_t>(f)]);
    running_ = std::make_unique<Walk>();
    running_->job = job;
    running_->thread = std::thread([job, reader = std::move(reader), fields = std::move(fields), descs = std::move(descs), needle,
                                    from, forward]() mutable {
        const auto matches = [&](const EngineTable& row) {
            const std::vector<EngineValue>& values = row.Current();
            for (size_t i = 0; i < fields.size(); ++i) {
                // fields[i] picks the value from the row; descs[i] is that field's description.
                const std::string text = FieldValueText(descs[i], values[static_cast<size_t>(fields[i])]);
                if (QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).contains(needle, Qt::CaseInsensitive)) return true;
            }
            return false;
        };
        try {
            // stop is polled by the walk and read counts its records for the progress line.
            job->result = FindInOrder(*reader, from, forward, matches, job->stop, job->read);
        } catch (const std::exception& e) {
            job->error = e.what();
        }
        {
            std::lock_guard lock(job->mutex);
            // Cleared under the mutex before the reader is destroyed, so Stop never interrupts a
            // reader already gone.
            job->reader = nullptr;
        }
        reader.reset();
        // Set last, after result and error are written, so Poll sees a complete Job once it reads
        // true.
        job->finished = true;
    });
    lblFindStatus->setText("Searching ... (Esc stops)");
    poll_.start();
}

void FindBar::Poll() {
    // The timer can fire after End has already collected the walk.
    if (!running_) return;
    Job& job = *running_->job;
    if (!job.finished) {
        lblFindStatus->setText(QString("Searching ... %L1 records read (Esc stops)").arg(job.read.load()));
        return;
    }
    End(false);
}

void FindBar::End(bool stopped) {
    poll_.stop();
    // Moving running_ out makes Running() false and a later Stop a no-op.
    std::unique_ptr<Walk> done = std::move(running_);
    // Immediate for a finished walk; after Stop it waits until the walk notices the flag or the
    // interrupt.
    done->thread.join();
    const Job& job = *done->job;
    // Stopped by the operator: whatever the walk reached meanwhile is let go.
    if (stopped || job.result.outcome == FindOutcome::Stopped) lblFindStatus->setText("Stopped");
    else if (!job.error.empty()) lblFindStatus->setText(QString::fromStdString(job.error));
    else if (job.result.outcome == FindOutcome::NotFound) lblFindStatus->setText("Not found");
    else {
        lblFindStatus->clear();
        emit found(job.result.recNo);
    }
}

void FindBar::Stop() {
    if (!running_) return;
    {
        Job& job = *running_->job;
        std::lock_guard lock(job.mutex);
        job.stop = true;
        // The pointer is null once the thread has let go of the reader.
        if (job.reader) job.reader->Interrupt();
    }
    End(true);
}

}  // namespace kv
