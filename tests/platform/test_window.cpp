// A small X client for the window tests: one top-level window with the given title that ends on
// a close request, unless told to ignore it.
//   test_window TITLE [--ignore-close]
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/OwnWindow.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool ignoreClose = argc > 2 && std::strcmp(argv[2], "--ignore-close") == 0;
    auto window = kv::OwnWindow::Create(argv[1]);
    if (!window) return 3;
    while (!window->CloseRequested() || ignoreClose) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
