#pragma once
// Answers the modal dialogs a window opens, one after another, as an operator would: each
// answer runs once a new modal dialog is up.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

namespace kv::test {

class ModalAnswers {
public:
    using Answer = std::function<void(QWidget* modal)>;

    ModalAnswers() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    }
    void Add(Answer answer) {
        answers_.push_back(std::move(answer));
        timer_.start();
    }
    // How many answers were not used.
    size_t Left() const { return answers_.size(); }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog is answered once; the next answer goes to the next dialog up, which may be
        // one the answered dialog opened.
        if (!modal || !modal->isVisible() || answers_.empty() || (answered_ && modal == answered_)) return;
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        answered_ = modal;
        // Run outside this timer's slot, so the timer can answer a dialog the answer opens.
        QTimer::singleShot(0, modal, [answer = std::move(answer), modal] { answer(modal); });
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<QWidget> answered_;
};

}  // namespace kv::test
