#include "dbkeeper/TLoginFrm.h"

#include "dbkeeper/JobMessages.h"
#include "dbkeeper/LoginCheck.h"
#include "dbkeeper/Logo.h"
#include "dbkeeper/ProgramState.h"
#include "gui/Prompt.h"
#include "shared/Gbk.h"
#include "shared/SuiteSettings.h"
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"
#include "shared/db/Connection.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace mis::dbkeeper {
namespace {

QFont simSun(int px, bool bold = false) {
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun")});
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->move(x, y);
    return l;
}

} // namespace

TLoginFrm::TLoginFrm(db::Connection& conn, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_conn(conn) {
    setObjectName("TLoginFrm");
    setWindowTitle(QStringLiteral("用户登录"));
    setFixedSize(527, 320);
    setModal(true);
    setFont(simSun(13));

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, 530, 320);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Bevel1->setGeometry(1, 1, 528, 319);

    Label1 = label(this, "Label1", QStringLiteral("用户名："), 16, 165);
    Label1->setFont(simSun(16, true));
    Label1->resize(68, 16);
    Label2 = label(this, "Label2", QStringLiteral("密  码："), 16, 201);
    Label2->setFont(simSun(16, true));
    Label2->resize(69, 16);

    lbl1 = label(this, "lbl1", QString(), 18, 88);
    lbl1->setFont(simSun(14, true));
    lbl1->setStyleSheet("color: #008080;");
    lbl1->resize(300, 16);

    // Host of the hidden encoder (double click): no caption.
    Label10 = label(this, "Label10", QString(), 16, 108);
    Label10->resize(65, 13);
    Label10->installEventFilter(this);

    Edt_name = new QLineEdit(this);
    Edt_name->setObjectName("Edt_name");
    Edt_name->setGeometry(88, 162, 161, 24);
    Edt_name->setFont(simSun(16));

    Edt_pass = new QLineEdit(this);
    Edt_pass->setObjectName("Edt_pass");
    Edt_pass->setGeometry(88, 198, 161, 24);
    Edt_pass->setFont(simSun(16));
    Edt_pass->setEchoMode(QLineEdit::Password);
    Edt_pass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // every character as "*"

    BtnLogin = new QPushButton(QStringLiteral("登录"), this);
    BtnLogin->setObjectName("BtnLogin");
    BtnLogin->setGeometry(89, 235, 77, 52);
    BtnLogin->setFont(simSun(16));
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setObjectName("btnExit");
    btnExit->setGeometry(173, 235, 76, 52);
    btnExit->setFont(simSun(16));
    // Neither button is the default: Enter in the boxes does what their handlers say.
    for (QPushButton* b : {BtnLogin, btnExit}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    setTabOrder(Edt_name, Edt_pass);
    setTabOrder(Edt_pass, BtnLogin);
    setTabOrder(BtnLogin, btnExit);

    connect(Edt_name, &QLineEdit::returnPressed, this, [this] { Edt_pass->setFocus(); });
    connect(Edt_pass, &QLineEdit::returnPressed, this, [this] { BtnLogin->click(); });
    connect(BtnLogin, &QPushButton::clicked, this, &TLoginFrm::BtnLoginClick);
    connect(btnExit, &QPushButton::clicked, this, &TLoginFrm::btnExitClick);
}

void TLoginFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TLoginFrm::FormShow() {
    if (m_splash)
        m_splash->close();
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    loadLogo(Image1);
    Edt_name->setFocus();
}

void TLoginFrm::keyPressEvent(QKeyEvent* event) {
    // A borderless login form: Escape does not close it, only the exit button does.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

bool TLoginFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label10 && event->type() == QEvent::MouseButtonDblClick) {
        Label10DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TLoginFrm::Label10DblClick() {
    Edt_name->setText(gbkToQString(
        JiaMi(kUserPasswordIndex, SuiteSettings::userPasswordPassphrase(), qStringToGbk(Edt_name->text()))));
}

void TLoginFrm::btnExitClick() {
    reject();
}

void TLoginFrm::BtnLoginClick() {
    QApplication::processEvents();
    lbl1->setText(QStringLiteral("正在检查用户名......"));
    QApplication::processEvents();

    const QString title = applicationTitle();
    LoginCheck::Outcome outcome;
    try {
        outcome = LoginCheck::check(m_conn, qStringToGbk(Edt_name->text()), qStringToGbk(Edt_pass->text()));
    } catch (const StoredPasswordError&) {
        // The stored password is damaged: say so plainly; the form stays open.
        gui::prompt().information(
            title, QStringLiteral("该用户的密码数据已损坏，无法核对密码，请与系统管理员联系。"));
        return;
    } catch (const Error& e) {
        // A failing query (lost connection, missing table): its own text; the form stays open.
        gui::prompt().information(title, JobMessages::clientText(e.what()));
        return;
    }
    switch (outcome) {
    case LoginCheck::Outcome::NoSuchUser:
        Edt_name->setFocus();
        gui::prompt().information(title, QStringLiteral("您输入的用户名不存在"));
        return;
    case LoginCheck::Outcome::WrongPassword:
        Edt_pass->setFocus();
        gui::prompt().information(title, QStringLiteral("您输入的密码错误"));
        return;
    case LoginCheck::Outcome::NotAdministrator:
        AdminLoggedIn = false;
        accept();
        return;
    case LoginCheck::Outcome::Administrator:
        AdminLoggedIn = true;
        accept();
        return;
    }
}

} // namespace mis::dbkeeper
