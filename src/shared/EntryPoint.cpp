#include "shared/EntryPoint.h"

#include "platform/Console.h"
#include "shared/Gbk.h"

#include <QStringDecoder>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace mis {
namespace {

// The program named to the terminate handler (the outermost entry point's).
std::string g_program;

std::string asUtf8(const char* text) {
    const QByteArray bytes(text ? text : "");
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? gbkToUtf8(bytes.toStdString()) : decoded.toStdString();
}

// The text of the error in flight, as it came.
std::string currentErrorText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

[[noreturn]] void onTerminate() {
    std::string message;
    if (std::current_exception()) {
        try {
            message = uncaughtErrorMessage(g_program, currentErrorText().c_str());
        } catch (...) {
            message = g_program + "：程序因意外错误而结束";
        }
    } else {
        message = g_program + "：程序因意外错误而结束";
    }
    platform::writeConsole(platform::ConsoleStream::Error, message + "\n");
    std::_Exit(kUncaughtErrorStatus);
}

} // namespace

void reportOnConsole(const std::string& message) {
    platform::writeConsole(platform::ConsoleStream::Error, message + "\n");
}

std::string uncaughtErrorMessage(const std::string& program, const char* what) {
    return program + "：程序因意外错误而结束：" + asUtf8(what);
}

int runEntryPoint(const std::string& program, const std::function<int()>& work, const ErrorReport& report) {
    static std::once_flag once;
    std::call_once(once, [&] {
        g_program = program;
        std::set_terminate(&onTerminate);
    });
    std::string message;
    try {
        return work();
    } catch (...) {
        message = uncaughtErrorMessage(program, currentErrorText().c_str());
    }
    try {
        report(message);
    } catch (...) {
        reportOnConsole(message); // the report itself failed: the console is the last resort
    }
    return kUncaughtErrorStatus;
}

} // namespace mis
