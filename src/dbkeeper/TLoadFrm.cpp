#include "dbkeeper/TLoadFrm.h"

#include "dbkeeper/Logo.h"

#include <QFont>
#include <QLabel>
#include <QScreen>

namespace mis::dbkeeper {

TLoadFrm::TLoadFrm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("TLoadFrm");
    setFixedSize(525, 320);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(-5, 0, 530, 320);

    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun")});
    f.setPixelSize(20);
    f.setBold(true);
    f.setItalic(true);
    const QString text = QStringLiteral("正在加载，请稍候……");

    // The white text behind, the dark grey one a pixel down and right in front: an engraved look.
    Label2 = new QLabel(text, this);
    Label2->setObjectName("Label2");
    Label2->setFont(f);
    Label2->setStyleSheet("color: #ffffff; background: transparent;");
    Label2->move(40, 216);
    Label2->adjustSize();

    Label1 = new QLabel(text, this);
    Label1->setObjectName("Label1");
    Label1->setFont(f);
    Label1->setStyleSheet("color: #555555; background: transparent;");
    Label1->move(41, 217);
    Label1->adjustSize();
}

void TLoadFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TLoadFrm::FormShow() {
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    loadLogo(Image1);
}

} // namespace mis::dbkeeper
