// The uninstaller. Without arguments it shows its window and runs the uninstall sequence there.
// "/silent" (or "--silent") runs it without any window or message box, reporting on standard
// error. A silent run deletes the database too, so it needs one of: "/backup=FILE", which makes
// the last backup into FILE and keeps the installation when that backup cannot be made, or
// "/nobackup", which says that no backup is wanted. Exit status: 0 when the removal was
// started, 1 when the installation was kept, 2 for a wrong or missing argument.
#include "gui/CryptoForm.h"
#include "gui/WindowEntry.h"
#include "platform/Console.h"
#include "platform/SystemInfo.h"
#include "shared/EntryPoint.h"
#include "uninstall/MainForm.h"
#include "uninstall/SilentPrompt.h"
#include "uninstall/UninstallSequence.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

int main(int argc, char* argv[]) {
    return mis::runEntryPoint("UnInstall", [&] {
        // A window program: with arguments it reports on the console it was started from.
        if (argc > 1)
            mis::platform::useParentConsole();
        bool silent = false;
        bool noBackup = false;
        std::string backupFile;
        const std::vector<std::string> arguments = mis::platform::commandLineArguments(argc, argv);
        for (const std::string& argument : arguments) {
            const char* a = argument.c_str();
            if (strcasecmp(a, "/silent") == 0 || strcasecmp(a, "--silent") == 0 ||
                strcasecmp(a, "-silent") == 0) {
                silent = true;
            } else if (strcasecmp(a, "/nobackup") == 0 || strcasecmp(a, "--nobackup") == 0 ||
                       strcasecmp(a, "-nobackup") == 0) {
                noBackup = true;
            } else if (strncasecmp(a, "/backup=", 8) == 0 || strncasecmp(a, "--backup=", 9) == 0) {
                backupFile = std::strchr(a, '=') + 1;
                if (backupFile.empty()) {
                    std::fprintf(stderr, "UnInstall: /backup= needs a file name\n");
                    return 2;
                }
            } else {
                std::fprintf(
                    stderr, "UnInstall: unknown argument %s (understood: /silent, /backup=FILE, /nobackup)\n",
                    a);
                return 2;
            }
        }
        if ((!backupFile.empty() || noBackup) && !silent) {
            std::fprintf(stderr, "UnInstall: /backup=FILE and /nobackup go with /silent\n");
            return 2;
        }
        if (silent && backupFile.empty() == !noBackup) {
            std::fprintf(stderr,
                         "UnInstall: /silent deletes the database too; give either /backup=FILE for a last "
                         "backup or /nobackup to go without one\n");
            return 2;
        }

        if (silent) {
            QCoreApplication app(argc, argv);
            mis::uninstall::SilentPrompt prompt(backupFile);
            mis::uninstall::UninstallSequence::Options o = mis::uninstall::standardOptions();
            o.requiredBackup = backupFile;
            mis::uninstall::UninstallSequence sequence(std::move(o), prompt,
                                                       mis::uninstall::TMainFrm::applicationTitle());
            return sequence.run() == mis::uninstall::UninstallSequence::Result::Removed ? 0 : 1;
        }

        using mis::uninstall::TMainFrm;
        return mis::gui::runWindowProgram(argc, argv, "UnInstall", TMainFrm::applicationTitle(), [] {
            TMainFrm mainForm;
            mis::gui::TCryptoFrm cryptoForm; // hidden: the string cipher's host, as in every window program
            mainForm.show();
            return QApplication::exec();
        });
    });
}
