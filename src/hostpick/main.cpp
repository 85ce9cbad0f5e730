#include "hostpick/MainForm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(mis::hostpick::TMainFrm::applicationTitle());
    mis::hostpick::TMainFrm mainForm;
    // TODO(crypto form): create the hidden TCryptoFrm here, after the main form.
    mainForm.show();
    return app.exec();
}
