#pragma once
// The one QApplication of a window test program, on Qt's offscreen platform so that windows are
// tested through keys and clicks without a display.
#include <stdlib.h>

#include <QApplication>
#include <string>

namespace kv::test {

// `name`: the program's name (message boxes show it as their caption); the first call decides.
inline QApplication& OffscreenApp(const char* name) {
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace kv::test
