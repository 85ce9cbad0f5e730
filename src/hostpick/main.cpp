#include "gui/CryptoForm.h"
#include "gui/WindowEntry.h"
#include "hostpick/MainForm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    using mis::hostpick::TMainFrm;
    return mis::gui::runWindowProgram(argc, argv, "hostpick", TMainFrm::applicationTitle(), [] {
        TMainFrm mainForm;
        mis::gui::TCryptoFrm cryptoForm; // hosts the string cipher; never shown
        mainForm.show();
        return QApplication::exec();
    });
}
