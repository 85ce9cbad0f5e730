#pragma once
#include <QCoreApplication>

namespace mis::test {

// The one QCoreApplication of a test process without windows; it lives as long as the process.
inline QCoreApplication& coreApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    return *QCoreApplication::instance();
}

} // namespace mis::test
