#include "hostpick/MainForm.h"

#include "gui/Prompt.h"
#include "shared/Error.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mis::hostpick {

QString TMainFrm::applicationTitle() {
    return QStringLiteral("连接配置程序");
}

TMainFrm::TMainFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("TMainFrm");
    setWindowTitle(applicationTitle());
    setFixedSize(284, 154);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(14);
    setFont(f);

    Label1 = new QLabel(QStringLiteral("服务器IP地址："), this);
    Label1->setObjectName("Label1");
    Label1->move(40, 24);
    Label1->adjustSize();

    Edit1 = new QLineEdit(QStringLiteral("127.0.0.1"), this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(40, 48, 201, 22);

    Button2 = new QPushButton(QStringLiteral("保存"), this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(88, 80, 75, 25);
    Button2->setAutoDefault(false);

    Button1 = new QPushButton(QStringLiteral("测试"), this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(168, 80, 75, 25);
    Button1->setAutoDefault(false);

    // Tab order: the box, then test, then save.
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, &TMainFrm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TMainFrm::Button2Click);
}

TMainFrm::~TMainFrm() = default; // FormDestroy: the settings-file object goes with the form

void TMainFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TMainFrm::FormShow() {
    m_iniFile = std::make_unique<IniFile>(misIniPath(installFolder()));
    StoredServerAddress stored = readServerAddress(installFolder());
    switch (stored.status) {
    case StoredServerAddress::Status::Ok:
        Edit1->setText(gbkToQString(stored.address));
        break;
    case StoredServerAddress::Status::Missing:
        Edit1->clear();
        gui::prompt().information(applicationTitle(), QString::fromUtf8(kMisIniMissingMessage));
        break;
    case StoredServerAddress::Status::Damaged: // the box keeps its default address
        gui::prompt().information(applicationTitle(), QString::fromUtf8(kMisIniDamagedMessage));
        break;
    }
}

void TMainFrm::Button1Click() {
    const QString typed = Edit1->text();
    const std::string server = qStringToGbk(typed);
    // A change of server closes the connection of an earlier test; the same server keeps it.
    if (MyConn.isOpen() && server != m_connectedServer)
        MyConn.close();
    try {
        if (!MyConn.isOpen()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            db::ConnectionParams params = db::ConnectionParams::forServer(server);
            params.connectTimeoutSeconds = 10;
            params.pooling = true;
            try {
                MyConn.open(params);
            } catch (...) {
                QApplication::restoreOverrideCursor();
                throw;
            }
            QApplication::restoreOverrideCursor();
            m_connectedServer = server;
        }
        gui::prompt().information(applicationTitle(),
                                  QStringLiteral("成功连接到服务器：") + typed +
                                      QStringLiteral("。请保存后再启动[企业管理信息系统]"));
    } catch (const Error&) {
        // The error's own text is not shown.
        gui::prompt().information(applicationTitle(),
                                  QStringLiteral("无法连接到服务器：") + typed + QStringLiteral("。"));
    }
}

void TMainFrm::Button2Click() {
    try {
        if (!m_iniFile)
            m_iniFile = std::make_unique<IniFile>(misIniPath(installFolder()));
        writeServerAddress(installFolder(), qStringToGbk(Edit1->text()));
    } catch (const Error&) {
        gui::prompt().information(applicationTitle(), QStringLiteral("保存失败，请重试。"));
        return;
    }
    gui::prompt().information(applicationTitle(), QStringLiteral("保存成功，请启动[企业管理信息系统]"));
    close();
}

} // namespace mis::hostpick
