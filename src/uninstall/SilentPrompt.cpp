#include "uninstall/SilentPrompt.h"

#include <QFile>
#include <cstdio>

namespace mis::uninstall {
namespace {

void say(const QString& text) {
    QString t = text;
    t.replace('\r', '\n');
    std::fprintf(stderr, "%s\n", t.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace

void SilentPrompt::information(const QString&, const QString& text) {
    say(text);
}

bool SilentPrompt::question(const QString&, const QString& text) {
    say(text);
    say(QStringLiteral("否"));
    return false;
}

QString SilentPrompt::openFileName(const QString&, const QString&) {
    return {};
}

QString SilentPrompt::saveFileName(const QString&, const QString&) {
    return QString::fromUtf8(QByteArray::fromStdString(m_backupFile));
}

} // namespace mis::uninstall
