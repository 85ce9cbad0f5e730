#pragma once
#include "platform/Launcher.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace mis::platform {
class ServiceRegistry;
}
namespace mis::gui {
class Prompt;
}

namespace mis::uninstall {

// Messages of the uninstaller (UTF-8).
inline constexpr const char* kUninstallSuccessMessage =
    "《禾岫企业管理信息系统》已经卸载成功，请立即重启操作系统。";
inline constexpr const char* kConnectFailedMessage = "无法连接到数据库服务器:";
inline constexpr const char* kSaveDialogTitle = "在删除禾岫企业管理信息系统前需要备份一次数据吗？";
inline constexpr const char* kSaveDialogFilter = "禾岫数据库备份文件 (*.sql)";
inline constexpr const char* kBackupFailedQuestion = "最后一次数据备份没有完成：";
inline constexpr const char* kGoOnQuestion = "备份没有完成时删除系统，数据将无法恢复。仍然要卸载吗？";
inline constexpr const char* kKeptMessage = "卸载已取消，系统保持原样。";
inline constexpr const char* kFolderRefusedMessage = "卸载程序不能删除这个文件夹，卸载已取消：";
inline constexpr const char* kScriptFailedMessage =
    "卸载程序无法在安装文件夹的上一级文件夹写入删除脚本，卸载已取消：";
inline constexpr const char* kServiceStillRunningMessage = "服务没有停止，卸载已取消：";
inline constexpr const char* kBackupInsideMessage =
    "备份文件不能保存在安装文件夹里，卸载时它会被一起删除。请选择其它文件夹。";
inline constexpr const char* kScriptNotStartedMessage = "删除脚本无法启动，安装文件夹仍然保留。请手动运行：";
// In the installation folder, held by the uninstaller until it ends; the removal script waits
// for it.
inline constexpr const char* kReleaseFileName = "UnInstall.running";
inline constexpr const char* kBackupImpossibleMessage = "要求的备份无法进行，卸载已取消。";
inline constexpr const char* kNeedsAdministratorMessage =
    "卸载程序需要管理员权限才能停止和删除系统服务。请右键单击 UnInstall.exe，选择“以管理员身份运行”。"
    "卸载已取消，系统保持原样。";

// The uninstall sequence over an installation folder: the removal is prepared (folder checked,
// script written beside it) before anything changes; then the last backup, made and verified
// before any service is stopped; both services stopped and awaited; both unregistered; the
// success message; the script started. Everything the user is told or asked goes through the
// prompt given (windows, or the silent prompt).
class UninstallSequence {
  public:
    // What the sequence is busy with, for a window that shows it.
    enum class Stage {
        Backup,  // the last backup is being made
        Removal, // services are stopped and the installation removed
    };

    struct Options {
        std::string folder;         // the installation folder, ending with '/'
        std::string home;           // the user's home folder (refused as a removal target)
        std::string programsFolder; // the user's program-menu folder (empty: unknown)
        std::string desktopFolder;  // the user's desktop (empty: unknown)
        std::string requiredBackup; // silent mode: the backup must be made into this file
        // Per service, at most: the SMS service's stop may take 240 s (the send in hand); on
        // Windows a service that stops reporting progress ends the wait sooner.
        std::chrono::milliseconds stopLimit{std::chrono::seconds(300)};
        std::chrono::milliseconds commandLimit{std::chrono::seconds(60)}; // an unregistration
        bool startScript = true;                 // tests may keep the script from running
        platform::IdleCallback idle;             // called during every wait
        std::function<void(Stage)> stageChanged; // told when a stage begins
        // The service manager (default: the system's, with commandLimit and idle); tests play it.
        std::function<std::unique_ptr<platform::ServiceRegistry>()> services;
    };

    enum class Result {
        Removed, // services gone, script started (or, without startScript, written)
        Kept,    // nothing was removed (the user kept it, a check refused it)
    };

    UninstallSequence(Options options, gui::Prompt& prompt, QString caption);
    ~UninstallSequence();

    Result run();

    const std::string& scriptPath() const { return m_scriptPath; }
    const std::string& backupFile() const { return m_backupFile; } // empty when none was made

  private:
    bool prepareRemoval();
    bool lastBackup();
    bool stopServices();
    bool insideInstallation(const QString& file) const;
    void unregisterServices();
    void My_DeleteMe();
    void tell(const std::string& utf8);
    void discardScript();
    void idle();
    void enter(Stage stage);

    Options m_o;
    gui::Prompt& m_prompt;
    QString m_caption;
    std::unique_ptr<platform::ServiceRegistry> m_services;
    std::string m_folder; // canonical
    std::string m_scriptPath;
    std::string m_releaseFile; // held open until the end of this process
    std::string m_backupFile;
};

} // namespace mis::uninstall
