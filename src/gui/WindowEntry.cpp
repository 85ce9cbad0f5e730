#include "gui/WindowEntry.h"

#include "gui/ChineseTranslations.h"
#include "gui/Prompt.h"
#include "platform/SystemInfo.h"
#include "shared/EntryPoint.h"

#include <QApplication>

namespace mis::gui {

bool windowsCanBeShown() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           platform::canCreateWindows();
}

void tellUser(const QString& caption, const std::string& message) {
    if (windowsCanBeShown())
        prompt().information(caption, QString::fromStdString(message));
    else
        reportOnConsole(message);
}

int runWindowProgram(int& argc, char** argv, const std::string& program, const QString& title,
                     const std::function<int()>& work) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(title);
    installChineseTranslations();
    return runEntryPoint(program, work, [&title](const std::string& message) { tellUser(title, message); });
}

} // namespace mis::gui
