#include "gui/CryptoForm.h"
#include "hostpick/MainForm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(mis::hostpick::TMainFrm::applicationTitle());
    mis::hostpick::TMainFrm mainForm;
    mis::gui::TCryptoFrm cryptoForm; // hosts the string cipher; never shown
    mainForm.show();
    return app.exec();
}
