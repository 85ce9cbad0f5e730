// The maintenance tool's forms driven offscreen: start-up checks, the login gate on the real
// users table, and the job buttons with stand-in clients (message boxes and file dialogs
// answered through the prompt seam).
#include "dbkeeper/ProgramState.h"
#include "dbkeeper/StartUp.h"
#include "dbkeeper/TLoadFrm.h"
#include "dbkeeper/TLoginFrm.h"
#include "dbkeeper/TMainFrm.h"
#include "gui/WindowEntry.h"
#include "shared/Gbk.h"
#include "shared/IniFile.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"
#include "shared/SuiteSettings.h"
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"
#include "support/GuiApp.h"
#include "support/Installation.h"
#include "support/ProcessEnd.h"
#include "support/ScriptedPrompt.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mis::dbkeeper;
using mis::test::Installation;

namespace {

// Window title of the main form; every start-up message box must carry it as its caption.
const QString kTitle = QStringLiteral("Torvanix数据维护工具");
const std::string kGoodDump = "echo '-- dump of the test'\necho '-- Dump completed on 2026-01-01  0:00:00'\n";

// Records a test failure when the named child is missing; callers use the returned pointer
// directly.
template <class T> T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Tests point the program at a closed port for a while; then back to the test server's port,
// which MIS_DB_PORT names when it is not 4600.
const QByteArray kTestDbPort = qgetenv("MIS_DB_PORT");
// Puts MIS_DB_PORT back to its value when the tests started; an empty saved value means it was
// unset.
void restoreDbPort() {
    if (kTestDbPort.isEmpty())
        qunsetenv("MIS_DB_PORT");
    else
        qputenv("MIS_DB_PORT", kTestDbPort.constData());
}

bool exists(const std::string& path) {
    return QFile::exists(QString::fromStdString(path));
}

class Forms : public ::testing::Test {
  protected:
    // The application comes before any window a derived fixture holds (Jobs' main window), so
    // that a test runs alone too (--gtest_filter).
    Forms() { mis::test::guiApp(); }
    void SetUp() override {
        mis::setInstallFolder(m_inst.folder());
        AdminLoggedIn = false;
        ServerAddress.clear();
        StartTime = QDateTime();
    }
    void TearDown() override {
        mis::setInstallFolder("");
        AdminLoggedIn = false;
    }

    // Steps run one after another on the login form while it is shown modally; a form still
    // open after the last step is closed with its exit button (and the test fails).
    void driveLogin(std::vector<std::function<void(TLoginFrm&)>> steps) {
        // Only queues the first step; it runs from the event loop once the code under test has
        // opened the login form modally.
        m_steps = std::move(steps);
        m_loginShown = 0;
        QTimer::singleShot(0, [this] { nextStep(); });
    }
    // Polls every 5 ms until a TLoginFrm is the active modal widget, then runs one step on it and
    // reschedules while the form stays visible. m_loginShown counts the visits. When steps run out
    // with the form still open, the test fails and the exit button closes the form, so the modal
    // loop ends.
    void nextStep() {
        auto* form = qobject_cast<TLoginFrm*>(QApplication::activeModalWidget());
        if (!form) {
            QTimer::singleShot(5, [this] { nextStep(); });
            return;
        }
        ++m_loginShown;
        if (m_steps.empty()) {
            ADD_FAILURE() << "the login form is still open";
            child<QPushButton>(*form, "btnExit")->click();
            return;
        }
        auto step = m_steps.front();
        m_steps.erase(m_steps.begin());
        step(*form);
        if (form->isVisible())
            QTimer::singleShot(0, [this] { nextStep(); });
    }
    // Returns a step that fills in the name and password boxes and clicks the login button.
    static std::function<void(TLoginFrm&)> type(QString name, QString password) {
        return [=](TLoginFrm& f) {
            child<QLineEdit>(f, "Edt_name")->setText(name);
            child<QLineEdit>(f, "Edt_pass")->setText(password);
            child<QPushButton>(f, "BtnLogin")->click();
        };
    }

    Installation m_inst;
    mis::test::ScriptedPrompt m_prompt;
    std::vector<std::function<void(TLoginFrm&)>> m_steps;
    int m_loginShown = 0;
};

// Checks exact sizes, positions, texts, fonts, tab order and window flags of the main, login and
// splash forms. Equal minimum and maximum sizes mean the main form cannot be resized.
TEST_F(Forms, LayoutsTextsAndNames) {
    TMainFrm main;
    EXPECT_EQ(main.windowTitle(), kTitle);
    EXPECT_EQ(main.size(), QSize(525, 319));
    EXPECT_EQ(main.minimumSize(), main.maximumSize());
    struct Control {
        const char* name;
        QRect geometry;
        QString text;
    } mainControls[] = {
        {"BitBtn1", QRect(24, 216, 92, 57), QStringLiteral("备份数据")},
        {"Button1", QRect(141, 216, 92, 57), QStringLiteral("还原数据")},
    };
    for (const auto& c : mainControls) {
        EXPECT_EQ(child<QPushButton>(main, c.name)->geometry(), c.geometry) << c.name;
        EXPECT_EQ(child<QPushButton>(main, c.name)->text(), c.text) << c.name;
        EXPECT_EQ(child<QPushButton>(main, c.name)->font().pixelSize(), 19);
    }
    EXPECT_EQ(child<QLabel>(main, "Label2")->geometry(), QRect(40, 102, 150, 29));
    EXPECT_EQ(child<QLabel>(main, "Label3")->geometry(), QRect(41, 104, 150, 29));
    EXPECT_EQ(child<QLabel>(main, "Label2")->text(), QStringLiteral("数据库维护"));
    EXPECT_EQ(child<QLabel>(main, "Label2")->font().families().first(), QStringLiteral("黑体"));
    EXPECT_EQ(child<QLabel>(main, "Label4")->pos(), QPoint(40, 144));
    EXPECT_EQ(child<QLabel>(main, "Label1")->pos(), QPoint(8, 286));
    EXPECT_EQ(child<QLabel>(main, "Image1")->geometry(), QRect(-4, 0, 530, 320));
    auto* bar = child<QProgressBar>(main, "ProgressBar1");
    EXPECT_EQ(bar->geometry(), QRect(8, 184, 241, 17));
    EXPECT_EQ(bar->maximum(), 50);
    EXPECT_EQ(bar->value(), 0);
    // Memo1 lies at y 1000, below the 319-pixel window, and is hidden; the job tests read the
    // client's lines from it.
    EXPECT_EQ(child<QPlainTextEdit>(main, "Memo1")->geometry(), QRect(0, 1000, 793, 89));
    EXPECT_TRUE(child<QPlainTextEdit>(main, "Memo1")->isHidden());
    EXPECT_EQ(child<QPushButton>(main, "BitBtn1")->nextInFocusChain(), child<QPushButton>(main, "Button1"));

    // A connection that is never opened is enough to build the login form.
    mis::db::Connection conn;
    TLoginFrm login(conn);
    EXPECT_EQ(login.windowTitle(), QStringLiteral("用户登录"));
    EXPECT_EQ(login.size(), QSize(527, 320));
    EXPECT_TRUE(login.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(child<QLineEdit>(login, "Edt_name")->geometry(), QRect(88, 162, 161, 24));
    EXPECT_EQ(child<QLineEdit>(login, "Edt_pass")->geometry(), QRect(88, 198, 161, 24));
    EXPECT_EQ(child<QLineEdit>(login, "Edt_pass")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QPushButton>(login, "BtnLogin")->geometry(), QRect(89, 235, 77, 52));
    EXPECT_EQ(child<QPushButton>(login, "btnExit")->geometry(), QRect(173, 235, 76, 52));
    EXPECT_EQ(child<QLabel>(login, "Label2")->text(), QStringLiteral("密  码："));
    EXPECT_EQ(child<QFrame>(login, "Bevel1")->geometry(), QRect(1, 1, 528, 319));
    EXPECT_FALSE(child<QPushButton>(login, "BtnLogin")->isDefault());
    EXPECT_EQ(child<QLineEdit>(login, "Edt_name")->nextInFocusChain(), child<QLineEdit>(login, "Edt_pass"));

    TLoadFrm splash;
    EXPECT_EQ(splash.size(), QSize(525, 320));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(child<QLabel>(splash, "Label1")->text(), QStringLiteral("正在加载，请稍候……"));
    EXPECT_EQ(child<QLabel>(splash, "Label1")->pos(), QPoint(41, 217));
    EXPECT_EQ(child<QLabel>(splash, "Label2")->pos(), QPoint(40, 216));
}

// The first form starts with no logo.jpg and a closed port, so start-up fails there, yet the
// missing picture is no error. A 600×400 logo is then saved. The next main form's image label
// takes the picture's size, while the splash's label keeps 530×320.
TEST_F(Forms, LogoIsLoadedWhenPresentAndItsAbsenceIsNoError) {
    TMainFrm without;
    mis::writeServerAddress(m_inst.folder(), "127.0.0.1");
    qputenv("MIS_DB_PORT", "1");
    without.FormShow();
    EXPECT_TRUE(child<QLabel>(without, "Image1")->pixmap().isNull());

    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(m_inst.file("logo.jpg")), "JPG"));
    TMainFrm with;
    with.FormShow();
    restoreDbPort();
    EXPECT_EQ(child<QLabel>(with, "Image1")->size(), QSize(600, 400)); // takes the picture's size
    TLoadFrm splash;
    splash.show();
    EXPECT_EQ(child<QLabel>(splash, "Image1")->size(), QSize(530, 320)); // clips it
    EXPECT_FALSE(child<QLabel>(splash, "Image1")->pixmap().isNull());
}

// Each case removes MIS.ini, prepares one fault and shows a new main form. FormShow must return
// false and show exactly one message with the title as caption. It must never open a modal dialog;
// the timer rejects any that appears and records it.
TEST_F(Forms, StartUpChecksEndTheProgramWithTheirMessageAndNoLogin) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString message;
    } cases[] = {
        {"no MIS.ini", [] {}, QStringLiteral("找不到MIS.INI或相关的项目已被删除。")},
        {"no key", [this] { mis::IniFile(m_inst.file("MIS.ini")).writeString("Other", "ServerIP", "x"); },
         QStringLiteral("找不到MIS.INI或相关的项目已被删除。")},
        {"damaged",
         [this] {
             // A ServerIP value the program cannot read back as an address gives the damaged-data
             // message rather than the missing one.
             mis::IniFile(m_inst.file("MIS.ini")).writeString("Server", "ServerIP", std::string(15, 'A'));
         },
         QStringLiteral("找不到MIS.INI或数据已损坏。")},
        {"unreachable",
         [this] {
             // Port 1 is closed, so the address is readable but the connection fails.
             mis::writeServerAddress(m_inst.folder(), "127.0.0.1");
             qputenv("MIS_DB_PORT", "1");
         },
         QStringLiteral("数据库服务器[127.0.0.1]无法连接")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from no MIS.ini at all.
        QFile::remove(QString::fromStdString(m_inst.file("MIS.ini")));
        m_prompt.shown.clear();
        c.prepare();
        TMainFrm main;
        bool loginShown = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                loginShown = true;
                d->reject();
            }
        });
        watch.start(5);
        EXPECT_FALSE(main.FormShow());
        restoreDbPort();
        EXPECT_FALSE(loginShown);
        EXPECT_EQ(m_prompt.messages(), QStringList{c.message});
        EXPECT_EQ(m_prompt.shown.front().caption, kTitle);
    }
}

// Needs the test database. It inserts three users named dbk_…: an administrator and an ordinary
// user, whose passwords are encrypted the way the program checks them, and an administrator whose
// stored 'abc' the program reports as damaged. The same rows are removed before and after each
// test, so leftovers from an aborted run do not matter.
class LoginGate : public Forms {
  protected:
    void SetUp() override {
        Forms::SetUp();
        MIS_REQUIRE_TEST_DATABASE(m_db);
        removeUsers();
        auto enc = [](const std::string& pw) {
            return mis::JiaMi(mis::kUserPasswordIndex, mis::SuiteSettings::userPasswordPassphrase(), pw);
        };
        auto& c = m_db.connection();
        c.execute(
            "INSERT INTO users (usercode, UserPass, isAdmin) VALUES ('dbk_admin', ?, 1), ('dbk_user', ?, 0),"
            " ('dbk_broken', 'abc', 1)",
            {enc("Adm'in #1"), enc("123456")});
        mis::writeServerAddress(m_inst.folder(), "127.0.0.1");
    }
    void TearDown() override {
        if (m_db.connection().isOpen())
            removeUsers();
        Forms::TearDown();
    }
    // The backslash makes LIKE match a literal underscore, which otherwise stands for any single
    // character, so only names that begin "dbk_" are deleted.
    void removeUsers() { m_db.connection().execute("DELETE FROM users WHERE usercode LIKE 'dbk\\_%'"); }

    mis::test::TestDatabase m_db;
};

// Five tries on one modal login form: an unknown name; the administrator's name padded with spaces
// and a wrong password; the damaged password; a name holding quotes and OR '1'='1'; and at last
// the right password, sent with Enter. The second try gives "wrong password", not "no such user",
// so the name is trimmed. The quoted name is taken literally. Only the fifth try closes the form
// and lets FormShow return true.
TEST_F(LoginGate, FailedTriesKeepTheFormOpenThenAnAdministratorGetsIn) {
    TMainFrm main;
    TLoadFrm splash;
    splash.show();
    // The login form shares the main form's connection, and setLoginForm makes FormShow use this
    // form so the test can give it the splash.
    TLoginFrm login(main.connection());
    login.setSplash(&splash);
    main.setLoginForm(&login);
    QString status;
    driveLogin({
        [&](TLoginFrm& f) {
            EXPECT_FALSE(splash.isVisible()) << "the login form closes the splash";
            type("dbk_nobody", "x")(f);
            // The status label is read right after the first click, so it shows the text the form
            // writes while it checks the name.
            status = child<QLabel>(f, "lbl1")->text();
        },
        type(" dbk_admin ", "wrong"),
        type("dbk_broken", "abc"),
        type("dbk_admin' OR '1'='1", "x"),
        [](TLoginFrm& f) {
            child<QLineEdit>(f, "Edt_name")->setText("dbk_admin");
            child<QLineEdit>(f, "Edt_pass")->setText("Adm'in #1");
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QApplication::sendEvent(child<QLineEdit>(f, "Edt_pass"),
                                    &enter); // Enter in the password box logs in
        },
    });
    EXPECT_TRUE(main.FormShow());
    EXPECT_TRUE(AdminLoggedIn);
    EXPECT_EQ(status, QStringLiteral("正在检查用户名......"));
    ASSERT_EQ(m_prompt.messages().size(), 4);
    EXPECT_EQ(m_prompt.messages()[0], QStringLiteral("您输入的用户名不存在"));
    EXPECT_EQ(m_prompt.messages()[1], QStringLiteral("您输入的密码错误"));
    EXPECT_TRUE(m_prompt.messages()[2].contains(QStringLiteral("密码数据已损坏")));
    EXPECT_EQ(m_prompt.messages()[3], QStringLiteral("您输入的用户名不存在"));
    // After login, the main form shows the server address from MIS.ini, an empty Label1 and a bar
    // at 0.
    EXPECT_EQ(child<QLabel>(main, "Label4")->text(), QStringLiteral("服务器地址：127.0.0.1"));
    EXPECT_EQ(child<QLabel>(main, "Label1")->text(), QString());
    EXPECT_EQ(child<QProgressBar>(main, "ProgressBar1")->value(), 0);
    EXPECT_EQ(ServerAddress, "127.0.0.1");
}

// Where the system cannot tell the program that the user's session ends (Windows: the session
// window cannot be made, with a desktop heap used up or under wine without a display), the tool
// runs on: the login gate, the main window, a warning for the user, and the system's stop
// request still ends it.
TEST_F(LoginGate, ASessionEndThatCannotBeHeardLeavesTheProgramRunningWithAWarning) {
    // A stop signal whose sessionEndProblem reports a failure. StartUp::run must still go through
    // login to the main window and warn once instead of ending.
    class Unheard : public mis::platform::StopSignal {
      public:
        std::string sessionEndProblem() const override { return "cannot create the session window: 8"; }
    };
    std::function<void()> onStop;
    bool mainShown = false;
    driveLogin({type("dbk_admin", "Adm'in #1")});
    QTimer watch;
    // On the first tick where the main window is visible, the stop callback that StartUp::run
    // handed to the factory is called, the same way SIGTERM would call it. That must end the
    // program, with run returning 0.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMainFrm*>(w) && w->isVisible() && !mainShown) {
                mainShown = true;
                onStop(); // SIGTERM
            }
    });
    watch.start(5);
    testing::internal::CaptureStderr();
    // The factory receives the stop and session-end callbacks; the test keeps stop for later and
    // checks that a session-end callback is given.
    const int status = StartUp::run([&](std::function<void()> stop, std::function<void()> sessionEnd) {
        EXPECT_TRUE(sessionEnd);
        onStop = std::move(stop);
        return std::make_unique<Unheard>();
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(mainShown);
    EXPECT_TRUE(AdminLoggedIn);
    // The user is told once: in a message box where the program can make windows (Windows), on
    // standard error where it cannot (offscreen on Linux).
    const std::string boxes = m_prompt.messages().join("|").toStdString();
    // windowsCanBeShown picks the channel that must carry the warning; the other channel must not
    // carry it.
    const std::string& told = mis::gui::windowsCanBeShown() ? boxes : err;
    const std::string& silent = mis::gui::windowsCanBeShown() ? err : boxes;
    EXPECT_NE(told.find("cannot create the session window: 8"), std::string::npos) << told;
    EXPECT_NE(told.find("程序照常运行"), std::string::npos) << told;
    EXPECT_EQ(silent.find("程序照常运行"), std::string::npos) << silent;
}

// Each case ends the login without an administrator. FormShow returns false with no message box,
// and the form was found once, so a failed gate does not reopen it. Escape leaves it open.
TEST_F(LoginGate, NonAdministratorAndExitEndTheProgramSilently) {
    struct Case {
        const char* name;
        std::function<void(TLoginFrm&)> step;
    } cases[] = {
        {"right password, no administrator", type("dbk_user", "123456")},
        {"exit button", [](TLoginFrm& f) { child<QPushButton>(f, "btnExit")->click(); }},
        {"escape does not close it, the exit button does",
         [](TLoginFrm& f) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&f, &esc);
             EXPECT_TRUE(f.isVisible());
             child<QPushButton>(f, "btnExit")->click();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdminLoggedIn = false;
        m_prompt.shown.clear();
        TMainFrm main;
        driveLogin({c.step});
        EXPECT_FALSE(main.FormShow());
        EXPECT_FALSE(AdminLoggedIn);
        EXPECT_EQ(m_loginShown, 1);
        EXPECT_TRUE(m_prompt.messages().isEmpty());
    }
}

// Enter in the name box must not start the check: no message appears and the status label stays
// empty. A double-click on the hidden Label10 replaces the name box's text with its encrypted
// form. That text, as GBK, must equal JiaMi over the GBK bytes of what was typed.
TEST_F(LoginGate, EnterInTheNameBoxOnlyMovesOnAndTheHiddenEncoderEncrypts) {
    TMainFrm main;
    QString encoded;
    bool checkedEarly = true;
    driveLogin({[&](TLoginFrm& f) {
        f.activateWindow();
        auto* name = child<QLineEdit>(f, "Edt_name");
        name->setText("dbk_admin");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(name, &enter);
        checkedEarly = !m_prompt.messages().isEmpty() || !child<QLabel>(f, "lbl1")->text().isEmpty();
        name->setText(QStringLiteral("新密码"));
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(child<QLabel>(f, "Label10"), &dbl);
        encoded = name->text();
        child<QPushButton>(f, "btnExit")->click();
    }});
    // FormShow returns once the exit button is clicked; its result is not what this test checks.
    main.FormShow();
    EXPECT_FALSE(checkedEarly);
    EXPECT_EQ(mis::qStringToGbk(encoded),
              mis::JiaMi(mis::kUserPasswordIndex, mis::SuiteSettings::userPasswordPassphrase(),
                         mis::utf8ToGbk("新密码")));
}

// The job buttons with stand-in clients.
class Jobs : public Forms {
  protected:
    void SetUp() override {
        Forms::SetUp();
        ServerAddress = "127.0.0.1";
        AdminLoggedIn = true;
    }
    QString target(const char* name) { return QString::fromStdString(m_data.file(name)); }
    QPushButton* button(const char* name) { return child<QPushButton>(m_main, name); }

    mis::test::TempDir m_data;
    TMainFrm m_main;
};

// Each click shows three prompts: the save dialog, the yes/no question and the success message.
// ".sql" is added unless the name already ends in lower-case ".sql", so "daily.SQL" becomes
// "daily.SQL.sql". Shell-special characters pass through unchanged. Afterwards the bar is back at
// 0 and the button is enabled again.
TEST_F(Jobs, BackupNamesAndTheQuestion) {
    m_inst.setClient("DBBackup", kGoodDump);
    struct Case {
        const char* typed;
        const char* written;
    } cases[] = {{"daily", "daily.sql"},
                 {"daily.sql", "daily.sql"},
                 {"daily.SQL", "daily.SQL.sql"},
                 {"a b&c's;%x", "a b&c's;%x.sql"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        m_prompt.shown.clear();
        m_prompt.fileNames = {target(c.typed)};
        m_prompt.answers = {true};
        button("BitBtn1")->click();
        EXPECT_TRUE(exists(m_data.file(c.written)));
        ASSERT_EQ(m_prompt.shown.size(), 3u);
        EXPECT_EQ(m_prompt.shown[0].kind, "save");
        EXPECT_EQ(m_prompt.shown[0].text, QStringLiteral("VesparinMIS数据文件 (*.sql)"));
        EXPECT_EQ(m_prompt.shown[1].caption, QStringLiteral("提示"));
        EXPECT_EQ(m_prompt.shown[1].text,
                  QStringLiteral("根据数据的容量和网络的带宽，备份可能会耗费一定的时间。\n您要继续备份吗？"));
        EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("备份成功。")});
        EXPECT_FALSE(exists(m_data.file("bak.bat")));
    }
    EXPECT_EQ(child<QProgressBar>(m_main, "ProgressBar1")->value(), 0);
    EXPECT_TRUE(button("BitBtn1")->isEnabled());
}

TEST_F(Jobs, CancelledDialogTouchesNothingAndNoDeletesOldJobFilesThenSaysCancelled) {
    m_inst.setClient("DBBackup", "touch \"$(dirname \"$0\")/ran\"\n" + kGoodDump);
    Installation::writeAll(m_inst.file("bak.bat"), "old");
    Installation::writeAll(m_data.file("bak.bat"), "old");
    button("BitBtn1")->click(); // dialog cancelled
    EXPECT_TRUE(exists(m_inst.file("bak.bat")));
    EXPECT_TRUE(m_prompt.messages().isEmpty());

    m_prompt.fileNames = {target("x")};
    m_prompt.answers = {false};
    button("BitBtn1")->click();
    EXPECT_FALSE(exists(m_inst.file("bak.bat")));
    EXPECT_FALSE(exists(m_data.file("bak.bat")));
    EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("备份操作已经被取消。")});
    EXPECT_FALSE(exists(m_inst.file("ran")));
}

TEST_F(Jobs, FailureIsReportedWithTheClientsWordsNotAsSuccess) {
    m_inst.setClient("DBBackup", "echo 'partial'\necho \"mariadb-dump: Got error: 2013: Lost connection to "
                                 "server during query\" >&2\nexit 2\n");
    m_prompt.fileNames = {target("night.sql")};
    m_prompt.answers = {true};
    button("BitBtn1")->click();
    ASSERT_EQ(m_prompt.messages().size(), 1);
    const QString m = m_prompt.messages().first();
    // The message begins with the failure words and carries the client's error line; neither the
    // target nor the part file remains.
    EXPECT_TRUE(m.startsWith(QStringLiteral("备份失败"))) << m.toStdString();
    EXPECT_TRUE(m.contains("Lost connection to server during query")) << m.toStdString();
    EXPECT_FALSE(exists(m_data.file("night.sql")));
    EXPECT_FALSE(exists(m_data.file("night.sql.part")));
    // The client's lines went to the hidden memo.
    EXPECT_TRUE(child<QPlainTextEdit>(m_main, "Memo1")->toPlainText().contains("Lost connection"));

    // A target inside a plain file: the job-file error is shown as the folder-not-writable
    // message.
    m_prompt.shown.clear();
    Installation::writeAll(m_data.file("plain"), "x");
    m_prompt.fileNames = {target("plain") + "/in.sql"};
    m_prompt.answers = {true};
    button("BitBtn1")->click();
    EXPECT_TRUE(m_prompt.messages().first().contains(QStringLiteral("无法在目标文件夹中写入文件")));
}

TEST_F(Jobs, WhileAJobRunsTheButtonsAreOffAndTheBarAndLabelMove) {
    // The client runs until the test has looked ("go"), however slowly a loaded machine runs
    // the job; the test looks once the bar has moved, or after 10 s without that.
    m_inst.setClient(
        "DBBackup", "here=$(dirname \"$0\")\nwhile [ ! -e \"$here/go\" ]; do sleep 0.05; done\n" + kGoodDump);
    m_prompt.fileNames = {target("slow.sql")};
    m_prompt.answers = {true};
    bool enabledDuring = true;
    int barDuring = 0;
    QString labelDuring;
    QElapsedTimer waited;
    QTimer look;
    // Every 20 ms the timer first waits for a job to run, then for the bar to move or for 10 s. It
    // then records the buttons, bar and label and clicks restore, which must be ignored. Creating
    // go lets the client print its dump and end.
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!m_main.jobRunning())
            return; // not started yet
        if (!waited.isValid())
            waited.start();
        if (child<QProgressBar>(m_main, "ProgressBar1")->value() == 0 && waited.elapsed() < 10000)
            return;
        look.stop();
        enabledDuring = button("BitBtn1")->isEnabled() || button("Button1")->isEnabled();
        barDuring = child<QProgressBar>(m_main, "ProgressBar1")->value();
        labelDuring = child<QLabel>(m_main, "Label1")->text();
        button("Button1")->click(); // ignored: no second job, no dialog
        EXPECT_TRUE(m_main.jobRunning());
        Installation::writeAll(m_inst.file("go"), "");
    });
    look.start(20);
    button("BitBtn1")->click();
    EXPECT_FALSE(enabledDuring);
    EXPECT_GT(barDuring, 0);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^开始时间：.+ \\d\\d:\\d\\d:\\d\\d  已耗用时长：\\d+秒。$"))
            .match(labelDuring)
            .hasMatch())
        << labelDuring.toStdString();
    // The three prompts are the save dialog, the question and the success message, so the restore
    // click added none.
    EXPECT_EQ(m_prompt.shown.size(), 3u) << "the restore button opened nothing";
    EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("备份成功。")});
    EXPECT_EQ(child<QProgressBar>(m_main, "ProgressBar1")->value(), 0);
    EXPECT_FALSE(child<QLabel>(m_main, "Label1")->text().isEmpty()) << "the last elapsed time stays";
    EXPECT_TRUE(button("Button1")->isEnabled());
}

// Queued answers: yes to the backup question, no to the first close, yes to the second. The close
// that gets yes cancels the job, so the background sleep must end and no target may stay. Three
// questions are counted: one for the backup and one for each close.
TEST_F(Jobs, ClosingDuringAJobAsksAndEndsTheClient) {
    if (!Installation::kJobEndsScriptProcesses)
        GTEST_SKIP() << "the script's processes run detached from the job here";
    m_inst.setClient("DBBackup", "sleep 60 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nwait\n" + kGoodDump);
    // "No" lets the job go on; the window stays.
    m_main.show();
    m_prompt.fileNames = {target("a.sql")};
    m_prompt.answers = {true, false, true};
    QTimer::singleShot(300, [&] {
        m_main.close(); // answered No
        EXPECT_TRUE(m_main.jobRunning());
        QTimer::singleShot(300, [&] { m_main.close(); }); // answered Yes
    });
    button("BitBtn1")->click();
    EXPECT_FALSE(m_main.isVisible());
    const auto questions = std::count_if(m_prompt.shown.begin(), m_prompt.shown.end(),
                                         [](const auto& s) { return s.kind == "question"; });
    EXPECT_EQ(questions, 3);
    EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("备份操作已经被取消。")});
    const std::string pid = Installation::readAll(m_inst.file("child.pid"));
    ASSERT_FALSE(pid.empty());
    // stoi drops the newline that echo wrote after the pid.
    const std::string stat = mis::test::waitForProcessEnd(std::to_string(std::stoi(pid)));
    EXPECT_TRUE(mis::test::ended(stat)) << "the client keeps running: " << stat;
    EXPECT_FALSE(exists(m_data.file("a.sql")));
}

// The system ends the program (SIGTERM) during a backup: the client and everything it started
// end, no file of the job stays, and no message box holds the program up.
TEST_F(Jobs, StopRequestEndsTheJobAndItsFilesWithoutAMessage) {
    if (!Installation::kJobEndsScriptProcesses)
        GTEST_SKIP() << "the script's processes run detached from the job here";
    // With no dump after wait, the client would run for the whole 60 s sleep unless the stop
    // request ends it.
    m_inst.setClient("DBBackup",
                     "echo partial\nsleep 60 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nwait\n");
    m_prompt.fileNames = {target("b.sql")};
    m_prompt.answers = {true};
    QTimer poll;
    // Once the child's pid is on disk, the job is surely running, and stopRequested is called the
    // way the SIGTERM handler would call it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (exists(m_inst.file("child.pid"))) {
            poll.stop();
            m_main.stopRequested();
        }
    });
    poll.start(20);
    button("BitBtn1")->click();
    EXPECT_TRUE(m_prompt.messages().isEmpty()) << m_prompt.messages().join('|').toStdString();
    EXPECT_FALSE(m_main.jobRunning());
    const std::string pid = Installation::readAll(m_inst.file("child.pid"));
    ASSERT_FALSE(pid.empty());
    const std::string stat = mis::test::waitForProcessEnd(std::to_string(std::stoi(pid)));
    EXPECT_TRUE(mis::test::ended(stat)) << "the client keeps running: " << stat;
    EXPECT_TRUE(QDir(QString::fromStdString(m_data.path())).isEmpty()) << "a file of the job was left";
}

// The user's session ends during a backup (Windows: log-off, shut-down). The system ends the
// process as soon as the program has answered, so the client has ended and no file of the job
// is left (the option file with the password, the job file, the part file) when
// sessionEnding() returns, before the job's own loop has had another turn.
TEST_F(Jobs, SessionEndLeavesNoFileOfTheJobWhenItReturns) {
    // The client writes the option file path to o.tmp and then renames it, so the poll never reads
    // a half-written path. It then sleeps for 30 s.
    m_inst.setClient("DBBackup", "here=$(dirname \"$0\")\n"
                                 "echo \"${1#--defaults-extra-file=}\" > \"$here/o.tmp\"\n"
                                 "mv \"$here/o.tmp\" \"$here/option.path\"\n"
                                 "echo partial\nsleep 30\n");
    m_prompt.fileNames = {target("c.sql")};
    m_prompt.answers = {true};
    bool ended = false;
    QTimer poll;
    // ended makes the checks run only once, on the first tick after the path appears, since the
    // timer keeps firing while the job loop runs.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ended || !exists(m_inst.file("option.path")))
            return;
        ended = true;
        const QString option =
            QString::fromStdString(Installation::readAll(m_inst.file("option.path"))).trimmed();
        EXPECT_TRUE(QFile::exists(option)) << option.toStdString();
        m_main.sessionEnding();
        EXPECT_FALSE(QFile::exists(option)) << "the option file is left";
        const QStringList left =
            QDir(QString::fromStdString(m_data.path())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    });
    poll.start(20);
    button("BitBtn1")->click();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(m_main.jobRunning());
    EXPECT_TRUE(m_prompt.messages().isEmpty()) << m_prompt.messages().join('|').toStdString();
    EXPECT_FALSE(exists(m_data.file("c.sql")));
}

TEST_F(Jobs, RestoreUsesTheChosenFileAsIsAndReportsBadFiles) {
    m_inst.setClient("DBRestore", "cat > \"$(dirname \"$0\")/received\"\n");
    const QString source = target("backup of monday");
    Installation::writeAll(source.toStdString(), "SELECT 1;\n-- Dump completed on 2026-01-01\n");
    // An old restore.bat in the installation must be gone after the run.
    Installation::writeAll(m_inst.file("restore.bat"), "old");
    m_prompt.fileNames = {source};
    m_prompt.answers = {true};
    button("Button1")->click();
    // The prompts are the open dialog, the overwrite question and the success message.
    ASSERT_EQ(m_prompt.shown.size(), 3u);
    EXPECT_EQ(m_prompt.shown[0].kind, "open");
    EXPECT_EQ(m_prompt.shown[1].text,
              QStringLiteral("根据数据的容量和网络的带宽，恢复可能会耗费一定的时间。\n"
                             "恢复数据操作会将当前使用的数据覆盖，\n您要继续恢复吗？"));
    EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("数据恢复成功。")});
    EXPECT_EQ(Installation::readAll(m_inst.file("received")), Installation::readAll(source.toStdString()));
    EXPECT_FALSE(exists(m_inst.file("restore.bat")));

    // Each bad source ends with one message, and the client never starts, since no "received" file
    // appears.
    struct Case {
        const char* name;
        const char* content; // nullptr: no such file
        QString message;
    } bad[] = {
        {"missing.sql", nullptr, QStringLiteral("找不到要恢复的数据文件")},
        {"picture.sql", "\xff\xd8\xff\xe0 JFIF", QStringLiteral("不是完整的备份文件")},
        {"cut.sql", "INSERT INTO users VALUES (1,", QStringLiteral("不是完整的备份文件")},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromStdString(m_inst.file("received")));
        if (c.content)
            Installation::writeAll(m_data.file(c.name), c.content);
        m_prompt.shown.clear();
        m_prompt.fileNames = {target(c.name)};
        m_prompt.answers = {true};
        button("Button1")->click();
        ASSERT_EQ(m_prompt.messages().size(), 1);
        EXPECT_TRUE(m_prompt.messages().first().contains(c.message))
            << m_prompt.messages().first().toStdString();
        EXPECT_FALSE(exists(m_inst.file("received")));
    }

    m_prompt.shown.clear();
    m_prompt.fileNames = {source};
    // Answering no to the restore question only reports that it was cancelled.
    m_prompt.answers = {false};
    button("Button1")->click();
    EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("恢复操作已经被取消。")});
}

// A restore stopped by an error has run part of the dump: the message says so, with the
// client's first error line and not the tens of kilobytes of SQL that the client quotes.
TEST_F(Jobs, FailedRestoreShowsTheErrorLineAndThatTheDatabaseIsPartlyRestored) {
    // Standard error gets one error line followed by 5000 quoted rows; the message must keep only
    // the excerpt and add the warning that the database may be only partly restored.
    m_inst.setClient("DBRestore",
                     "cat >/dev/null\n"
                     "printf 'ERROR 1406 (22001) at line 812: Data too long near \\047' >&2\n"
                     "i=0; while [ $i -lt 5000 ]; do printf '(%d,\\047text of a row\\047),' $i >&2; "
                     "i=$((i+1)); done\necho >&2\nexit 1\n");
    const QString source = target("friday.sql");
    Installation::writeAll(source.toStdString(), "SELECT 1;\n-- Dump completed on 2026-01-01\n");
    m_prompt.fileNames = {source};
    m_prompt.answers = {true};
    button("Button1")->click();
    ASSERT_EQ(m_prompt.messages().size(), 1);
    const QString message = m_prompt.messages().first();
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("数据恢复失败。\nERROR 1406 (22001) at line 812: Data too long")))
        << message.left(300).toStdString();
    EXPECT_TRUE(message.contains(
        QStringLiteral("数据库现在可能只恢复了一部分，请用一份完好的备份文件重新执行恢复。")))
        << message.left(600).toStdString();
    EXPECT_LT(message.size(), 600) << "the client's SQL was shown";
}

// CollectOutput writes whole lines to Memo1 and keeps an unfinished tail in pending for the next
// chunk; "\r\n" leaves a trailing space, so "one\r\n" shows as "one ". After 2000 more lines, the
// memo holds at most kMemoMaxLines plus one block and ends with the newest line.
TEST_F(Jobs, OutputReachesTheMemoLineByLineAndTheMemoIsBounded) {
    auto* memo = child<QPlainTextEdit>(m_main, "Memo1");
    std::string pending;
    m_main.CollectOutput("one\r\ntwo\nthr", pending);
    EXPECT_EQ(memo->toPlainText(), "one \ntwo");
    EXPECT_EQ(pending, "thr");
    m_main.CollectOutput("ee\n", pending);
    EXPECT_EQ(memo->toPlainText(), "one \ntwo\nthree");
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += "line " + std::to_string(i) + "\n";
    m_main.CollectOutput(many, pending);
    EXPECT_LE(memo->blockCount(), TMainFrm::kMemoMaxLines + 1);
    EXPECT_TRUE(memo->toPlainText().endsWith("line 1999"));
}

// A StartTime 1.9 s ago shows 1 s, so seconds are cut, not rounded. The bar goes from 49 to 50,
// its maximum, and the next tick wraps it to 0.
TEST_F(Jobs, TimerTickTruncatesSecondsAndWrapsTheBar) {
    auto* bar = child<QProgressBar>(m_main, "ProgressBar1");
    StartTime = QDateTime::currentDateTime().addMSecs(-1900);
    bar->setValue(49);
    m_main.Timer1Timer();
    EXPECT_EQ(bar->value(), 50);
    EXPECT_TRUE(child<QLabel>(m_main, "Label1")->text().endsWith(QStringLiteral("  已耗用时长：1秒。")));
    m_main.Timer1Timer();
    EXPECT_EQ(bar->value(), 0);
}

// Uses the real clients and database. A backup through the window of a name with Chinese text and
// a space gains ".sql". The dump holds the users table and the dbk_admin row, but not the database
// password.
TEST_F(LoginGate, BackupThroughTheWindowWithTheRealClient) {
    ASSERT_TRUE(m_inst.useRealClients());
    ServerAddress = "127.0.0.1";
    AdminLoggedIn = true;
    mis::test::TempDir data;
    TMainFrm main;
    m_prompt.fileNames = {QString::fromStdString(data.file("整库 backup"))};
    m_prompt.answers = {true};
    child<QPushButton>(main, "BitBtn1")->click();
    EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("备份成功。")});
    const std::string dump = Installation::readAll(data.file("整库 backup.sql"));
    EXPECT_NE(dump.find("CREATE TABLE `users`"), std::string::npos);
    EXPECT_NE(dump.find("dbk_admin"), std::string::npos);
    EXPECT_EQ(dump.find(mis::SuiteSettings::databasePassword()), std::string::npos);
}

} // namespace
