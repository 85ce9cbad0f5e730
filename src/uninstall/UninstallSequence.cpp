#include "uninstall/UninstallSequence.h"

#include "gui/Prompt.h"
#include "platform/Firewall.h"
#include "platform/RemovalScriptDialect.h"
#include "platform/ServiceNames.h"
#include "platform/ServiceRegistry.h"
#include "shared/Error.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"
#include "shared/backup/ClientError.h"
#include "shared/backup/DumpJob.h"
#include "shared/backup/JobFailureText.h"
#include "shared/db/Connection.h"
#include "uninstall/RemovalScript.h"

#include <QFile>
#include <QFileInfo>

namespace mis::uninstall {
namespace {

// The installer's firewall rule for the database port.
constexpr unsigned kDatabasePort = 4600;
constexpr const char* kFirewallRule = "Torvanix";

QString qNativePath(const std::string& native) {
    return QString::fromUtf8(QByteArray::fromStdString(native));
}

} // namespace

UninstallSequence::UninstallSequence(Options options, gui::Prompt& prompt, QString caption)
    : m_o(std::move(options)), m_prompt(prompt), m_caption(std::move(caption)),
      m_services(m_o.services ? m_o.services()
                              : platform::createServiceRegistry(m_o.commandLimit, m_o.idle)) {}

UninstallSequence::~UninstallSequence() = default;

void UninstallSequence::idle() {
    if (m_o.idle)
        m_o.idle();
}

void UninstallSequence::enter(Stage stage) {
    if (m_o.stageChanged)
        m_o.stageChanged(stage);
}

void UninstallSequence::tell(const std::string& utf8) {
    m_prompt.information(m_caption, QString::fromStdString(utf8));
}

void UninstallSequence::discardScript() {
    if (!m_scriptPath.empty())
        QFile::remove(qNativePath(m_scriptPath));
    m_scriptPath.clear();
}

UninstallSequence::Result UninstallSequence::run() {
    // Without the rights to stop and remove services nothing may begin: the folder would go
    // while the services stay.
    if (!m_services->mayManage()) {
        tell(kNeedsAdministratorMessage);
        return Result::Kept;
    }
    if (!prepareRemoval())
        return Result::Kept;
    if (!lastBackup() || !stopServices()) {
        discardScript();
        return Result::Kept;
    }
    unregisterServices();
    tell(kUninstallSuccessMessage);
    My_DeleteMe();
    return Result::Removed;
}

// Starts the removal script, detached: it goes on after this program has ended.
void UninstallSequence::My_DeleteMe() {
    if (!m_o.startScript)
        return;
    // From the folder above, so that the script's own working folder is not the one it deletes.
    const std::string parent = QFileInfo(qNativePath(m_scriptPath)).absolutePath().toUtf8().toStdString();
    // Held until this process has ended: the script deletes nothing before (where it must wait).
    platform::holdUntilExit(m_releaseFile);
    if (!platform::startScriptDetached(m_scriptPath, parent))
        tell(kScriptNotStartedMessage + displayPath(m_scriptPath));
}

// Before anything changes: the folder must be one the script may delete, and the script must
// be written; otherwise the services would be gone while the files stay.
bool UninstallSequence::prepareRemoval() {
    std::string reason;
    if (!checkRemovableFolder(m_o.folder, m_o.home, m_folder, reason)) {
        // Appended to the reason rather than to a copy of the constant: GCC 12 takes the copy's
        // growth for a write past its inline buffer (-Warray-bounds) in a unity build.
        tell(kFolderRefusedMessage + ("\r" + reason));
        return false;
    }
    RemovalScriptInput in;
    in.folder = m_folder;
    in.programs = m_o.programsFolder;
    in.desktop = m_o.desktopFolder;
    in.serverProgram = installPath(m_folder, "data\\bin\\mysqld.exe");
    m_releaseFile = m_folder + kReleaseFileName;
    in.releaseFile = m_releaseFile;
    const std::string parent =
        QFileInfo(qNativePath(m_folder.substr(0, m_folder.size() - 1))).absolutePath().toUtf8().toStdString();
    const platform::RemovalScriptDialect& dialect = platform::systemRemovalScriptDialect();
    try {
        m_scriptPath =
            writeScriptFile(parent, "Uninstall", dialect.extension(), removalScriptText(dialect.kind(), in));
    } catch (const std::exception& e) {
        tell(std::string(kScriptFailedMessage) + "\r" + e.what());
        return false;
    }
    return true;
}

bool UninstallSequence::insideInstallation(const QString& file) const {
    const QFileInfo info(file);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return false; // a folder that does not exist is not inside the installation either
    return (folder + '/').startsWith(qNativePath(m_folder));
}

// The last backup, of the local server, completed and verified before any service stops.
// False when the installation is to be kept.
bool UninstallSequence::lastBackup() {
    std::string address;
    try {
        const StoredServerAddress stored = readServerAddress(m_folder);
        if (stored.status == StoredServerAddress::Status::Missing || stored.address.empty())
            tell(kMisIniMissingMessage);
        else if (stored.status == StoredServerAddress::Status::Damaged)
            tell(kMisIniDamagedMessage);
        else
            address = stored.address;
    } catch (const std::exception&) {
        tell(kMisIniDamagedMessage);
    }

    bool connected = false;
    if (!address.empty()) {
        try {
            db::Connection conn;
            conn.open(db::ConnectionParams::forServer(address));
            connected = true;
        } catch (const std::exception&) {
            tell(kConnectFailedMessage + gbkToUtf8(address));
        }
    }
    if (!connected) {
        if (!m_o.requiredBackup.empty()) {
            tell(kBackupImpossibleMessage);
            return false;
        }
        return true;
    }

    QString chosen;
    for (;;) {
        chosen =
            m_prompt.saveFileName(QString::fromUtf8(kSaveDialogTitle), QString::fromUtf8(kSaveDialogFilter));
        if (chosen.isEmpty())
            return true; // no backup wanted
        // The installation folder is deleted at the end: a backup inside it would go with it.
        if (!insideInstallation(chosen))
            break;
        tell(kBackupInsideMessage);
        if (!m_o.requiredBackup.empty()) {
            tell(kKeptMessage);
            return false;
        }
    }
    const std::string file = chosen.toUtf8().toStdString();

    backup::DumpJob job(
        backup::DumpJobSpec::forInstallation(backup::JobKind::Backup, m_folder, "127.0.0.1", file));
    job.setIdleHandler([this] { idle(); });
    enter(Stage::Backup);
    const backup::DumpJobResult r = job.run();
    if (r.ok) {
        m_backupFile = file;
        return true;
    }
    std::string why = backup::jobFailureText(r.failure).reason;
    if (!r.errorText.empty())
        why += "（" + backup::clientWordsUtf8(r.errorText) + "）";
    const QString question = QString::fromUtf8(kBackupFailedQuestion) + QString::fromStdString(why) + "\r" +
                             QString::fromUtf8(kGoOnQuestion);
    if (m_prompt.question(m_caption, question))
        return true;
    tell(kKeptMessage);
    return false;
}

// Stop requests to both services, then a bounded wait until neither runs.
bool UninstallSequence::stopServices() {
    enter(Stage::Removal);
    for (const char* unit : {platform::smsServiceName(), platform::databaseServiceName()}) {
        try {
            m_services->stop(unit);
        } catch (const std::exception&) {
            // Not registered or already stopped: what counts is the state checked below.
        }
    }
    // A service still stopping runs yet: its programs may not be unregistered or deleted.
    for (const char* unit : {platform::smsServiceName(), platform::databaseServiceName()}) {
        if (!m_services->waitForStop(unit, m_o.stopLimit)) {
            tell(std::string(kServiceStillRunningMessage) + unit);
            return false;
        }
    }
    return true;
}

// A service that is gone already makes its program report a failure; the removal goes on
// (the script asks the database server once more).
void UninstallSequence::unregisterServices() {
    const std::string sms = installPath(m_folder, "TorvanixSMS.exe");
    if (QFileInfo(qNativePath(sms)).isFile())
        platform::runHidden(sms, {"/uninstall", "/silent"}, m_o.commandLimit, m_o.idle);
    const std::string server = installPath(m_folder, "Data\\Bin\\mysqld.exe");
    if (QFileInfo(qNativePath(server)).isFile())
        platform::runHidden(server, {"-remove", platform::databaseServiceName()}, m_o.commandLimit, m_o.idle);
    // The rule the installer added for the database port (Windows; a rule that is gone already
    // is no failure).
    platform::closeTcpPort(kDatabasePort, kFirewallRule, m_o.commandLimit, m_o.idle);
}

} // namespace mis::uninstall
