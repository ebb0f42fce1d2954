#pragma once
// Answers the modal dialogs a window opens, one after another, as an operator would: each
// answer runs once a modal dialog is up, the next once that one has gone.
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
        // The dialog answered last must be gone (hidden or destroyed) first.
        if (answered_ && answered_->isVisible()) return;
        if (!modal || !modal->isVisible() || answers_.empty()) return;
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        answered_ = modal;
        answer(modal);
        if (answers_.empty()) timer_.stop();
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<QWidget> answered_;
};

}  // namespace kv::test
