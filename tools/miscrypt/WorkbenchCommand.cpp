// workbench: shows the crypto workbench window.
#include "CommandLine.h"
#include "Commands.h"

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
    QApplication::setApplicationDisplayName(QStringLiteral("miscrypt"));
    mis::gui::TCryptoFrm form;
    form.show();
    return app.exec();
}
