#include "dbkeeper/JobCommand.h"

#include "dbkeeper/JobMessages.h"
#include "dbkeeper/LoginCheck.h"
#include "platform/Environment.h"
#include "platform/StopSignal.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"
#include "shared/backup/DumpJob.h"
#include "shared/db/Connection.h"

#include <QFile>
#include <QFileInfo>
#include <istream>
#include <ostream>

namespace mis::dbkeeper {
namespace {

constexpr const char* kUsage =
    "usage: dbkeeper --backup FILE --user NAME\n"
    "       dbkeeper --restore FILE --user NAME\n"
    "The password is read from DBKEEPER_PASSWORD or from the first line of standard input.\n";

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

} // namespace

bool JobCommand::wanted(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments)
        if (a == "--backup" || a == "--restore")
            return true;
    return false;
}

int JobCommand::run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& err) {
    std::string file, user;
    bool haveUser = false;
    int kinds = 0;
    backup::JobKind kind = backup::JobKind::Backup;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if ((a == "--backup" || a == "--restore") && i + 1 < arguments.size()) {
            kind = a == "--backup" ? backup::JobKind::Backup : backup::JobKind::Restore;
            file = arguments[++i];
            ++kinds;
        } else if (a == "--user" && i + 1 < arguments.size()) {
            user = arguments[++i];
            haveUser = true;
        } else {
            err << "dbkeeper: unexpected argument: " << a << "\n" << kUsage;
            return Usage;
        }
    }
    if (kinds != 1 || !haveUser || file.empty()) {
        err << kUsage;
        return Usage;
    }

    std::string password;
    if (const auto env = platform::environment("DBKEEPER_PASSWORD")) {
        password = *env;
        // Read once; the programs the job starts never see it in their environment.
        platform::unsetEnvironment("DBKEEPER_PASSWORD");
    } else {
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    }
    std::string userGbk, passwordGbk;
    if (!utf8ToGbkStrict(user, userGbk) || !utf8ToGbkStrict(password, passwordGbk)) {
        err << "dbkeeper: the user name or the password is not valid UTF-8 text that GBK can hold\n";
        return Usage;
    }

    const StoredServerAddress stored = readServerAddress(installFolder());
    if (stored.status != StoredServerAddress::Status::Ok) {
        err << (stored.status == StoredServerAddress::Status::Damaged ? kMisIniDamagedMessage
                                                                      : kMisIniMissingMessage)
            << "\n";
        return NoServer;
    }
    const QString address = gbkToQString(stored.address);
    db::Connection conn;
    try {
        conn.open(db::ConnectionParams::forServer(stored.address));
    } catch (const Error& e) {
        err << utf8(QStringLiteral("数据库服务器[") + address + QStringLiteral("]无法连接")) << ": "
            << utf8(JobMessages::clientText(e.what())) << "\n";
        return NoServer;
    }

    try {
        switch (LoginCheck::check(conn, userGbk, passwordGbk)) {
        case LoginCheck::Outcome::NoSuchUser:
            err << "您输入的用户名不存在\n";
            return LoginRefused;
        case LoginCheck::Outcome::WrongPassword:
            err << "您输入的密码错误\n";
            return LoginRefused;
        case LoginCheck::Outcome::NotAdministrator:
            err << "该用户不是管理员，不能使用数据维护工具。\n";
            return LoginRefused;
        case LoginCheck::Outcome::Administrator:
            break;
        }
    } catch (const StoredPasswordError&) {
        err << "该用户的密码数据已损坏，无法核对密码。\n";
        return LoginRefused;
    } catch (const Error& e) {
        err << "dbkeeper: " << utf8(JobMessages::clientText(e.what())) << "\n";
        return NoServer;
    }
    conn.close();

    const std::string absolute = QFileInfo(QString::fromUtf8(QByteArray::fromStdString(file)))
                                     .absoluteFilePath()
                                     .toUtf8()
                                     .toStdString();
    const QByteArray host = address.toUtf8();
    backup::DumpJob job(
        backup::DumpJobSpec::forInstallation(kind, installFolder(), host.toStdString(), absolute));
    // A stop request (a killed cron job, Ctrl+C) ends the client too; the job then removes its
    // option file, its job file and a backup's part file before this program ends.
    const auto stop = platform::StopFlag::install();
    job.setIdleHandler([&] {
        if (stop->requested())
            job.cancel();
    });
    const backup::DumpJobResult result = job.run();
    if (stop->requested()) {
        err << utf8(JobMessages::outcome(kind, result)) << "\n";
        return Stopped;
    }
    if (!result.ok) {
        err << utf8(JobMessages::outcome(kind, result)) << "\n";
        return JobFailed;
    }
    return Ok;
}

} // namespace mis::dbkeeper
