#include "dbkeeper/StartUp.h"

#include "dbkeeper/ProgramState.h"
#include "dbkeeper/TLoadFrm.h"
#include "dbkeeper/TLoginFrm.h"
#include "dbkeeper/TMainFrm.h"
#include "gui/CryptoForm.h"
#include "gui/WindowEntry.h"

#include <QApplication>
#include <QTimer>

namespace mis::dbkeeper {

int StartUp::run(const StopInstaller& installStop) {
    TMainFrm mainForm;
    TLoadFrm loadForm;
    loadForm.show();
    loadForm.repaint();
    QApplication::processEvents();
    gui::TCryptoFrm cryptoForm; // hosts the string cipher; never shown
    TLoginFrm loginForm(mainForm.connection());
    loginForm.setSplash(&loadForm);
    mainForm.setLoginForm(&loginForm);
    const auto stop =
        installStop([&mainForm] { mainForm.stopRequested(); }, [&mainForm] { mainForm.sessionEnding(); });
    const std::string sessionEndProblem = stop->sessionEndProblem();

    // The event loop's first act: the start-up checks and the login, then the main window.
    QTimer::singleShot(0, &mainForm, [&] {
        if (!mainForm.FormShow()) {
            loadForm.close();
            QCoreApplication::exit(0);
            return;
        }
        mainForm.show();
        if (!sessionEndProblem.empty())
            gui::tellUser(applicationTitle(),
                          "系统注销或关机时将无法通知本程序（" + sessionEndProblem +
                              "）：届时正在进行的备份或还原不会先结束并清理临时文件。程序照常运行。");
    });
    return QApplication::exec();
}

} // namespace mis::dbkeeper
