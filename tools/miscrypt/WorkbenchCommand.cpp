// workbench: shows the crypto workbench window.
#include "CommandLine.h"
#include "Commands.h"

#include "gui/ChineseTranslations.h"
#include "gui/CryptoForm.h"

#include <QApplication>

using namespace miscrypt;

int runWorkbenchCommand(const std::vector<std::string>& args) {
    if (!args.empty())
        throw UsageError("workbench takes no arguments");
    static int argc = 1;
    static char name[] = "miscrypt";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // The application name captions the form's message boxes. No display name: the window
    // system would append it to the form's caption.
    QApplication::setApplicationName(QStringLiteral("miscrypt"));
    mis::gui::installChineseTranslations();
    mis::gui::TCryptoFrm form;
    form.show();
    return app.exec();
}
