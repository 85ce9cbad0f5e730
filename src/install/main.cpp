// The installer. Without arguments it shows its window and runs the install sequence there;
// with "/silent" (or "--silent") it runs the sequence without any window and reports the outcome
// on standard error: exit status 0 when every step succeeded, 1 otherwise.
#include "gui/WindowEntry.h"
#include "install/InstallSequence.h"
#include "install/MainForm.h"
#include "platform/Console.h"
#include "shared/EntryPoint.h"
#include "shared/InstallFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isSilentSwitch(const char* arg) {
    return strcasecmp(arg, "/silent") == 0 || strcasecmp(arg, "--silent") == 0 ||
           strcasecmp(arg, "-silent") == 0;
}

// The CR between sentences is for message boxes; a terminal wants line feeds.
std::string forTerminal(std::string text) {
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

} // namespace

int main(int argc, char* argv[]) {
    return mis::runEntryPoint("Install", [&] {
        // A window program: with arguments it reports on the console it was started from.
        if (argc > 1)
            mis::platform::useParentConsole();
        bool silent = false;
        for (int i = 1; i < argc; ++i) {
            if (isSilentSwitch(argv[i])) {
                silent = true;
            } else {
                std::fprintf(stderr, "Install: unknown argument %s (only /silent is understood)\n", argv[i]);
                return 2;
            }
        }

        if (silent) {
            QCoreApplication app(argc, argv);
            auto backend = mis::install::createInstallBackend(mis::installFolder(), {});
            const mis::install::InstallOutcome outcome =
                mis::install::runInstallSequence(mis::installFolder(), *backend);
            std::fprintf(stderr, "%s\n", forTerminal(outcome.message()).c_str());
            return outcome.succeeded() ? 0 : 1;
        }

        using mis::install::TMainFrm;
        return mis::gui::runWindowProgram(argc, argv, "Install", TMainFrm::applicationTitle(), [] {
            TMainFrm mainForm;
            mainForm.show();
            return QApplication::exec();
        });
    });
}
