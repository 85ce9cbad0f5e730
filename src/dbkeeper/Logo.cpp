#include "dbkeeper/Logo.h"

#include "shared/InstallFolder.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>

namespace mis::dbkeeper {

bool loadLogo(QLabel* image) {
    const QString path = QString::fromUtf8(QByteArray::fromStdString(installFolder() + "logo.jpg"));
    if (!QFile::exists(path))
        return false;
    QPixmap picture;
    if (!picture.load(path, "JPG")) // an unreadable picture: the plain face, nothing reported
        return false;
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setPixmap(picture);
    return true;
}

} // namespace mis::dbkeeper
