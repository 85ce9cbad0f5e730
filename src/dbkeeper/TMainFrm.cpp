#include "dbkeeper/TMainFrm.h"

#include "dbkeeper/JobMessages.h"
#include "dbkeeper/Logo.h"
#include "dbkeeper/ProgramState.h"
#include "dbkeeper/TLoginFrm.h"
#include "gui/Prompt.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace mis::dbkeeper {
namespace {

QFont makeFont(const QString& family, const QString& alias, int px, bool bold = false) {
    QFont f;
    f.setFamilies({family, alias});
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QFont simSunFont(int px) {
    return makeFont(QStringLiteral("宋体"), QStringLiteral("SimSun"), px);
}

std::string native(const QString& s) {
    return s.toUtf8().toStdString();
}

QLabel* transparentLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

} // namespace

TMainFrm::TMainFrm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("TMainFrm");
    setWindowTitle(applicationTitle());
    setFixedSize(525, 319);
    setFont(simSunFont(12));

    // Controls from back to front.
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(-4, 0, 530, 320);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const QFont heiTi = makeFont(QStringLiteral("黑体"), QStringLiteral("SimHei"), 29, true);
    Label3 = transparentLabel(this, "Label3", QStringLiteral("数据库维护"));
    Label3->setGeometry(41, 104, 150, 29);
    Label3->setFont(heiTi);
    Label3->setStyleSheet("color: #ffffff;");

    Label1 = transparentLabel(this, "Label1", QString());
    Label1->move(8, 286);

    Label2 = transparentLabel(this, "Label2", QStringLiteral("数据库维护"));
    Label2->setGeometry(40, 102, 150, 29);
    Label2->setFont(heiTi);
    Label2->setForegroundRole(QPalette::WindowText);

    Label4 = new QLabel(this);
    Label4->setObjectName("Label4");
    Label4->setFont(simSunFont(14));
    Label4->move(40, 144);

    BitBtn1 = new QPushButton(QStringLiteral("备份数据"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(24, 216, 92, 57);
    BitBtn1->setFont(simSunFont(19));

    // Output sink of the jobs; never shown.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(0, 1000, 793, 89);
    Memo1->setReadOnly(true);
    Memo1->setVisible(false);

    Button1 = new QPushButton(QStringLiteral("还原数据"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(141, 216, 92, 57);
    Button1->setFont(simSunFont(19));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(8, 184, 241, 17);
    ProgressBar1->setRange(0, 50);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    setTabOrder(BitBtn1, Button1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);

    connect(BitBtn1, &QPushButton::clicked, this, &TMainFrm::BitBtn1Click);
    connect(Button1, &QPushButton::clicked, this, &TMainFrm::Button1Click);
    connect(Timer1, &QTimer::timeout, this, &TMainFrm::Timer1Timer);
}

TMainFrm::~TMainFrm() = default;

bool TMainFrm::FormShow() {
    if (loadLogo(Image1))
        Image1->resize(Image1->pixmap().size()); // the main form's picture takes the picture's size

    const QString title = applicationTitle();
    const StoredServerAddress stored = readServerAddress(installFolder());
    if (stored.status == StoredServerAddress::Status::Damaged) {
        gui::prompt().information(title, QString::fromUtf8(kMisIniDamagedMessage));
        return false;
    }
    if (stored.status == StoredServerAddress::Status::Missing) {
        gui::prompt().information(title, QString::fromUtf8(kMisIniMissingMessage));
        return false;
    }
    ServerAddress = stored.address;
    const QString address = gbkToQString(ServerAddress);
    Label4->setText(QStringLiteral("服务器地址：") + address);
    Label4->adjustSize();

    try {
        if (MyConn.isOpen())
            MyConn.close();
        MyConn.open(db::ConnectionParams::forServer(ServerAddress));
    } catch (const Error&) {
        // The error's own text is not shown.
        gui::prompt().information(title,
                                  QStringLiteral("数据库服务器[") + address + QStringLiteral("]无法连接"));
        return false;
    }

    if (!AdminLoggedIn) {
        if (m_login) {
            m_login->exec();
        } else {
            TLoginFrm login(MyConn, this);
            login.exec();
        }
    }
    if (!AdminLoggedIn)
        return false;

    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    return true;
}

void TMainFrm::setJobButtonsEnabled(bool on) {
    BitBtn1->setEnabled(on);
    Button1->setEnabled(on);
}

void TMainFrm::BitBtn1Click() {
    if (m_job)
        return;
    QString path = gui::prompt().saveFileName(QString(), QString::fromUtf8(kFilter));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".sql"), Qt::CaseSensitive))
        path += QLatin1String(".sql");

    // Old job files of the name go first, whatever the answer.
    QFile::remove(QString::fromUtf8(QByteArray::fromStdString(installFolder())) +
                  backup::DumpJob::kBackupJobFile);
    QFile::remove(QFileInfo(path).absolutePath() + "/" + backup::DumpJob::kBackupJobFile);

    if (!gui::prompt().question(QStringLiteral("提示"),
                                QStringLiteral("根据数据的容量和网络的带宽，备份可能会耗费一定的时间。\n"
                                               "您要继续备份吗？"))) {
        gui::prompt().information(applicationTitle(), QStringLiteral("备份操作已经被取消。"));
        return;
    }
    runJob(backup::JobKind::Backup, path);
}

void TMainFrm::Button1Click() {
    if (m_job)
        return;
    const QString path = gui::prompt().openFileName(QString(), QString::fromUtf8(kFilter));
    if (path.isEmpty())
        return;

    QFile::remove(QString::fromUtf8(QByteArray::fromStdString(installFolder())) +
                  backup::DumpJob::kRestoreJobFile);

    if (!gui::prompt().question(QStringLiteral("提示"),
                                QStringLiteral("根据数据的容量和网络的带宽，恢复可能会耗费一定的时间。\n"
                                               "恢复数据操作会将当前使用的数据覆盖，\n"
                                               "您要继续恢复吗？"))) {
        gui::prompt().information(applicationTitle(), QStringLiteral("恢复操作已经被取消。"));
        return;
    }
    runJob(backup::JobKind::Restore, path);
}

void TMainFrm::runJob(backup::JobKind kind, const QString& dataFile) {
    StartTime = QDateTime::currentDateTime();
    Memo1->clear();
    backup::DumpJob job(backup::DumpJobSpec::forInstallation(
        kind, installFolder(), native(gbkToQString(ServerAddress)), native(dataFile)));
    setJobButtonsEnabled(false);
    Timer1->start();
    const backup::DumpJobResult result = RunAndCapture(job);
    Timer1->stop();
    ProgressBar1->setValue(0);
    setJobButtonsEnabled(true);

    if (m_quitAfterJob) {
        QCoreApplication::quit();
        return;
    }
    gui::prompt().information(applicationTitle(), JobMessages::outcome(kind, result));
    if (m_closeAfterJob)
        close();
}

void TMainFrm::stopRequested() {
    if (!m_job) {
        QCoreApplication::quit();
        return;
    }
    m_quitAfterJob = true;
    m_job->cancel();
}

void TMainFrm::sessionEnding() {
    if (!m_job)
        return;
    m_quitAfterJob = true; // should the process outlive this, it ends like after stopRequested()
    m_job->endNow();
}

backup::DumpJobResult TMainFrm::RunAndCapture(backup::DumpJob& job) {
    m_job = &job;
    std::string pending;
    job.setOutputHandler([this, &pending](const std::string& chunk) { CollectOutput(chunk, pending); });
    job.setIdleHandler([] { QApplication::processEvents(); }, 50);
    backup::DumpJobResult result = job.run();
    if (!pending.empty())
        CollectOutput("\n", pending); // the last line, without its line feed
    m_job = nullptr;
    return result;
}

void TMainFrm::CollectOutput(const std::string& chunk, std::string& pending) {
    for (char c : chunk)
        pending += c == '\r' ? ' ' : c;
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
        const int lines = Memo1->document()->isEmpty() ? 0 : Memo1->blockCount();
        if (lines > kMemoMaxLines)
            Memo1->clear();
        Memo1->appendPlainText(JobMessages::clientText(pending.substr(0, nl)));
        pending.erase(0, nl + 1);
    }
}

void TMainFrm::Timer1Timer() {
    Timer1->stop(); // no tick starts while this one processes events
    struct Restart {
        QTimer* t;
        ~Restart() { t->start(); }
    } restart{Timer1};

    ProgressBar1->setValue(ProgressBar1->value() == ProgressBar1->maximum() ? 0 : ProgressBar1->value() + 1);
    Label1->setText(JobMessages::elapsedTime(StartTime, QDateTime::currentDateTime()));
    Label1->adjustSize();
    QApplication::processEvents();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    if (!m_job) {
        event->accept();
        return;
    }
    // Never end with the client running unseen: ask, then end the job and close after it.
    const bool backupRunning = m_job->spec().kind == backup::JobKind::Backup;
    const QString text = backupRunning
                             ? QStringLiteral("正在备份数据。关闭窗口将中止备份，不会保存备份文件。\n"
                                              "您要中止备份并关闭窗口吗？")
                             : QStringLiteral("正在恢复数据。关闭窗口将中止恢复，数据库中的数据可能不完整。\n"
                                              "您要中止恢复并关闭窗口吗？");
    if (gui::prompt().question(applicationTitle(), text)) {
        m_closeAfterJob = true;
        m_job->cancel();
    }
    event->ignore();
}

} // namespace mis::dbkeeper
