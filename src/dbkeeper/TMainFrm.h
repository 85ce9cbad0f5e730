#pragma once
#include "shared/backup/DumpJob.h"
#include "shared/db/Connection.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mis::dbkeeper {

class TLoginFrm;

// The maintenance tool's main window: the backup and restore buttons, the activity bar, the
// elapsed-time label and the server address. Its show handler reads MIS.ini, connects and runs
// the login gate.
class TMainFrm : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMemoMaxLines = 800;
    static constexpr const char* kFilter = "VesparinMIS数据文件 (*.sql)";

    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    void setLoginForm(TLoginFrm* login) { m_login = login; }
    db::Connection& connection() { return MyConn; }

    // The start-up checks and the login gate. False when the program is to end (after its
    // message, or silently when no administrator logged in); the window is then not shown.
    bool FormShow();

    void BitBtn1Click(); // backup
    void Button1Click(); // restore
    void Timer1Timer();

    // Runs a job while the window keeps processing its events; output goes to Memo1.
    backup::DumpJobResult RunAndCapture(backup::DumpJob& job);
    // Adds a piece of output: every complete line moves to Memo1, the rest waits in pending.
    void CollectOutput(const std::string& chunk, std::string& pending);

    bool jobRunning() const { return m_job != nullptr; }

    // The system asks the program to end (SIGTERM): a running job is ended with its client and
    // its files, without a message, and the application then quits; otherwise it quits at once.
    void stopRequested();
    // The user's session ends (Windows: log-off, shut-down) and the system ends the process as
    // soon as this returns: a running job's client and files are gone before it returns.
    void sessionEnding();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void runJob(backup::JobKind kind, const QString& dataFile);
    void setJobButtonsEnabled(bool on);

    QLabel* Image1;
    QLabel* Label3;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label4;
    QPushButton* BitBtn1;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QProgressBar* ProgressBar1;
    QTimer* Timer1;
    db::Connection MyConn;

    TLoginFrm* m_login = nullptr;
    backup::DumpJob* m_job = nullptr;
    bool m_closeAfterJob = false;
    bool m_quitAfterJob = false;
};

} // namespace mis::dbkeeper
