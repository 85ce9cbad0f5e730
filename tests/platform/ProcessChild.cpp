// The child program of the process tests, the same on every system. Its arguments are steps,
// done in order:
//   out TEXT       writes TEXT to standard output     err TEXT    the same to standard error
//   fill N C       writes N bytes C to standard output
//   args A B ...   writes each remaining argument as "[A]" and ends
//   env NAME       writes "NAME=value|", or "NAME unset|"
//   stdin          reads standard input to its end and writes "stdin:N|" (N bytes read)
//   cwd-to FILE    writes the working folder into FILE
//   connect PORT   connects to 127.0.0.1:PORT, sends "up" and keeps the connection while it
//                  lives, so that a test sees it end with the process
//   grandchild PORT  starts this program again ("connect PORT out grandchild| hang"), with the
//                  same output and in the same process group or job
//   sleep MS       waits MS milliseconds           hang        waits forever
//   exit N         ends with exit code N (the default: 0)
// Text never holds a line end of its own, so that no system's text mode changes it.
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void write(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

[[noreturn]] void end(int code) {
    std::fflush(nullptr);
    std::_Exit(code); // what it started (a grandchild, a connection) is left as it is
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<std::string> steps = mis::platform::commandLineArguments(argc, argv);
    auto arg = [&](size_t i) { return i < steps.size() ? steps[i] : std::string(); };
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        if (step == "out") {
            write(stdout, arg(++i));
        } else if (step == "err") {
            write(stderr, arg(++i));
        } else if (step == "fill") {
            const size_t n = std::stoul(arg(++i));
            write(stdout, std::string(n, arg(++i).c_str()[0]));
        } else if (step == "args") {
            std::string out;
            while (++i < steps.size())
                out += "[" + steps[i] + "]";
            write(stdout, out);
        } else if (step == "env") {
            const std::string name = arg(++i);
            const bool set = qEnvironmentVariableIsSet(name.c_str());
            write(stdout, set ? name + "=" + qEnvironmentVariable(name.c_str()).toStdString() + "|"
                              : name + " unset|");
        } else if (step == "stdin") {
            size_t n = 0;
            char buf[4096];
            for (size_t got; (got = std::fread(buf, 1, sizeof buf, stdin)) > 0;)
                n += got;
            write(stdout, "stdin:" + std::to_string(n) + "|");
        } else if (step == "cwd-to") {
            QFile f(QString::fromStdString(arg(++i)));
            if (f.open(QIODevice::WriteOnly))
                f.write(QDir::currentPath().toUtf8());
        } else if (step == "connect") {
            auto* socket = new QTcpSocket; // lives as long as the process
            socket->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(std::stoi(arg(++i))));
            // "up" once connected: the test ends the process only after that (under wine, a
            // process ended while its connection is still being made may leave it open).
            if (!socket->waitForConnected(30000) || socket->write("up") != 2 ||
                !socket->waitForBytesWritten(30000)) {
                write(stderr, "cannot connect|");
                end(70);
            }
        } else if (step == "grandchild") {
            auto* child = new QProcess; // never ended from here
            child->setProcessChannelMode(QProcess::ForwardedChannels);
            child->start(QCoreApplication::applicationFilePath(),
                         {"connect", QString::fromStdString(arg(++i)), "out", "grandchild|", "hang"});
            if (!child->waitForStarted(30000)) {
                write(stderr, "cannot start the grandchild|");
                end(71);
            }
        } else if (step == "sleep") {
            QThread::msleep(static_cast<unsigned long>(std::stoul(arg(++i))));
        } else if (step == "hang") {
            for (;;)
                QThread::sleep(3600);
        } else if (step == "exit") {
            end(std::stoi(arg(++i)));
        } else {
            write(stderr, "unknown step " + step + "|");
            end(64);
        }
    }
    end(0);
}
