// The waits of the libraries keep a Qt event loop running once the application installs
// QCoreApplication::processEvents as the message pump.
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

#include "util/MessagePump.h"

TEST(MessagePump, WaitTicksKeepsTheEventLoopRunning) {
    int argc = 1;
    char name[] = "pump_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    kv::SetMessagePump([] { QCoreApplication::processEvents(); });
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    const auto start = std::chrono::steady_clock::now();
    kv::WaitTicks(5);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(fired);
    EXPECT_GE(elapsed, std::chrono::milliseconds(277));
    const auto before = std::chrono::steady_clock::now();
    kv::WaitTicks(0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    kv::SetMessagePump({});
}
