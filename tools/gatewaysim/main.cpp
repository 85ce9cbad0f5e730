// gatewaysim: a stand-in HTTP SMS gateway for trying an installation without an account at a
// real one. It answers every form post (by default "0", accepted) and logs what it received.
//   gatewaysim [--bind ADDRESS] [--port N] [--answer TEXT] [--status N] [--silent | --hang-up]
//              [--log FILE]
// --silent takes each request and never answers; --hang-up takes it and closes the connection
// without an answer (the client cannot tell whether the message went).
#include "gatewaysim/GatewaySim.h"
#include "platform/SystemInfo.h"
#include "shared/EntryPoint.h"
#include "shared/Gbk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    return mis::runEntryPoint("gatewaysim", [&] {
        QCoreApplication app(argc, argv);
        std::string bind = "127.0.0.1", logPath;
        int port = 8090;
        mis::tools::GatewaySim::Reply reply;
        const std::vector<std::string> args = mis::platform::commandLineArguments(argc, argv);
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            const bool hasValue = i + 1 < args.size();
            if (a == "--bind" && hasValue)
                bind = args[++i];
            else if (a == "--port" && hasValue)
                port = std::atoi(args[++i].c_str());
            else if (a == "--answer" && hasValue)
                reply.body = mis::utf8ToGbk(args[++i]);
            else if (a == "--status" && hasValue)
                reply.status = std::atoi(args[++i].c_str());
            else if (a == "--silent")
                reply.silent = true;
            else if (a == "--hang-up")
                reply.hangUp = true;
            else if (a == "--log" && hasValue)
                logPath = args[++i];
            else {
                std::fprintf(stderr,
                             "usage: gatewaysim [--bind ADDRESS] [--port N] [--answer TEXT] [--status N] "
                             "[--silent | --hang-up] [--log FILE]\n");
                return 2;
            }
        }
        // Through Qt, which takes the UTF-8 name whole whatever the process's code page.
        QFile logFile(QString::fromStdString(logPath));
        const bool opened = logPath.empty() ? logFile.open(stdout, QIODevice::WriteOnly)
                                            : logFile.open(QIODevice::WriteOnly | QIODevice::Append);
        if (!opened) {
            std::fprintf(stderr, "gatewaysim: cannot open %s: %s\n", logPath.c_str(),
                         logFile.errorString().toUtf8().constData());
            return 1;
        }
        QFile* log = &logFile;
        mis::tools::GatewaySim sim;
        sim.setDefaultReply(reply);
        sim.setLog([log](const mis::tools::GatewaySim::Request& r,
                         const mis::tools::GatewaySim::Reply& answer) {
            std::string line = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString() +
                               " " + r.method + " " + r.target + " " + r.version;
            for (const auto& [name, value] : mis::tools::GatewaySim::decodeForm(r.body))
                // The account's password is a secret: never in a log.
                line += " " + name + "=" + (name == "LOGINPASS" ? std::string("***") : mis::gbkToUtf8(value));
            line += answer.silent ? " -> (no answer)"
                    : answer.hangUp
                        ? " -> (closed without an answer)"
                        : " -> " + std::to_string(answer.status) + " " + mis::gbkToUtf8(answer.body);
            line += '\n';
            log->write(line.data(), static_cast<qint64>(line.size()));
            log->flush();
        });
        if (!sim.listen(QHostAddress(QString::fromStdString(bind)), static_cast<quint16>(port))) {
            std::fprintf(stderr, "gatewaysim: cannot listen on %s:%d\n", bind.c_str(), port);
            return 1;
        }
        std::fprintf(stderr, "gatewaysim: listening on http://%s:%u/\n", bind.c_str(), sim.port());
        return app.exec();
    });
}
