#include "dbkeeper/JobCommand.h"
#include "dbkeeper/ProgramState.h"
#include "dbkeeper/TLoadFrm.h"
#include "dbkeeper/TLoginFrm.h"
#include "dbkeeper/TMainFrm.h"
#include "gui/ChineseTranslations.h"
#include "gui/CryptoForm.h"
#include "platform/Console.h"
#include "platform/StopSignal.h"
#include "platform/SystemInfo.h"

#include <QApplication>
#include <QTimer>
#include <iostream>

int main(int argc, char* argv[]) {
    // A window program: with arguments it reports on the console it was started from.
    if (argc > 1)
        mis::platform::useParentConsole();
    using namespace mis::dbkeeper;
    const std::vector<std::string> arguments = mis::platform::commandLineArguments(argc, argv);
    if (JobCommand::wanted(arguments))
        return JobCommand::run(arguments, std::cin, std::cerr);

    QApplication app(argc, argv);
    QApplication::setApplicationName(applicationTitle());
    mis::gui::installChineseTranslations();

    TMainFrm mainForm;
    TLoadFrm loadForm;
    loadForm.show();
    loadForm.repaint();
    QApplication::processEvents();
    mis::gui::TCryptoFrm cryptoForm; // hosts the string cipher; never shown
    TLoginFrm loginForm(mainForm.connection());
    loginForm.setSplash(&loadForm);
    mainForm.setLoginForm(&loginForm);
    // Ended by the system (SIGTERM; on Windows also the end of the user's session): a running
    // job ends its client and removes its files first.
    const auto stop = mis::platform::StopSignal::install([&mainForm] { mainForm.stopRequested(); },
                                                         [&mainForm] { mainForm.sessionEnding(); });

    // The event loop's first act: the start-up checks and the login, then the main window.
    QTimer::singleShot(0, &mainForm, [&] {
        if (mainForm.FormShow()) {
            mainForm.show();
        } else {
            loadForm.close();
            QCoreApplication::exit(0);
        }
    });
    return app.exec();
}
