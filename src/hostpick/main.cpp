#include "gui/ChineseTranslations.h"
#include "gui/CryptoForm.h"
#include "hostpick/MainForm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(mis::hostpick::TMainFrm::applicationTitle());
    mis::gui::installChineseTranslations();
    mis::hostpick::TMainFrm mainForm;
    mis::gui::TCryptoFrm cryptoForm; // hosts the string cipher; never shown
    mainForm.show();
    return app.exec();
}
