// gatewaysim: a stand-in HTTP SMS gateway for trying an installation without an account at a
// real one. It answers every form post (by default "0", accepted) and logs what it received.
//   gatewaysim [--bind ADDRESS] [--port N] [--answer TEXT] [--status N] [--silent] [--log FILE]
#include "gatewaysim/GatewaySim.h"
#include "shared/Gbk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string bind = "127.0.0.1", logPath;
    int port = 8090;
    mis::tools::GatewaySim::Reply reply;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--bind" && hasValue)
            bind = argv[++i];
        else if (a == "--port" && hasValue)
            port = std::atoi(argv[++i]);
        else if (a == "--answer" && hasValue)
            reply.body = mis::utf8ToGbk(argv[++i]);
        else if (a == "--status" && hasValue)
            reply.status = std::atoi(argv[++i]);
        else if (a == "--silent")
            reply.silent = true;
        else if (a == "--log" && hasValue)
            logPath = argv[++i];
        else {
            std::fprintf(stderr, "usage: gatewaysim [--bind ADDRESS] [--port N] [--answer TEXT] [--status N] "
                                 "[--silent] [--log FILE]\n");
            return 2;
        }
    }
    FILE* log = stdout;
    if (!logPath.empty() && !(log = std::fopen(logPath.c_str(), "a"))) {
        std::fprintf(stderr, "gatewaysim: cannot open %s: %s\n", logPath.c_str(), std::strerror(errno));
        return 1;
    }
    mis::tools::GatewaySim sim;
    sim.setDefaultReply(reply);
    sim.setLog([log](const mis::tools::GatewaySim::Request& r, const mis::tools::GatewaySim::Reply& answer) {
        std::string line = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString() + " " +
                           r.method + " " + r.target + " " + r.version;
        for (const auto& [name, value] : mis::tools::GatewaySim::decodeForm(r.body))
            // The account's password is a secret: never in a log.
            line += " " + name + "=" + (name == "LOGINPASS" ? std::string("***") : mis::gbkToUtf8(value));
        line += answer.silent ? " -> (no answer)"
                              : " -> " + std::to_string(answer.status) + " " + mis::gbkToUtf8(answer.body);
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
    });
    if (!sim.listen(QHostAddress(QString::fromStdString(bind)), static_cast<quint16>(port))) {
        std::fprintf(stderr, "gatewaysim: cannot listen on %s:%d\n", bind.c_str(), port);
        return 1;
    }
    std::fprintf(stderr, "gatewaysim: listening on http://%s:%u/\n", bind.c_str(), sim.port());
    return app.exec();
}
