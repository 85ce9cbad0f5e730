#pragma once
// A temporary installation folder (with a blank and Chinese characters in its path) and
// recording stand-ins for systemctl, the firewall tool and the SMS service program, first on
// PATH. The real database launcher Data/Bin/mysqld and data/my.ini come from the built
// installation folder.
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace mis::test {

class StandIns {
  public:
    // tools: the stand-ins put on PATH ("systemctl", "ufw", "firewall-cmd" when one is written).
    explicit StandIns(const QStringList& tools = {"systemctl", "ufw"}) {
        const QString root = QString::fromStdString(m_temp.path());
        m_folder = root + QStringLiteral("禾岫 安装/MIS 系统/");
        QDir().mkpath(m_folder + "Data/Bin");
        QDir().mkpath(m_folder + "Data/MISData");
        QDir().mkpath(root + "state");
        QDir().mkpath(root + "units"); // the system's unit folder exists on every systemd machine
        QDir().mkpath(root + "bin");
        const QString dist = QString::fromLocal8Bit(std::getenv("MIS_DIST_DIR"));
        const QString standins =
            QString::fromLocal8Bit(std::getenv("MIS_SOURCE_DIR")) + "/tests/support/standins/";
        copy(dist + "/Data/my.ini", m_folder + "Data/my.ini");
        copy(dist + "/Data/Bin/mysqld", m_folder + "Data/Bin/mysqld");
        QFile::link("Data", m_folder + "data");
        copy(standins + "TorvanixSMS", m_folder + "TorvanixSMS");
        for (const QString& tool : tools)
            copy(standins + tool, root + "bin/" + tool);

        m_savedPath = qgetenv("PATH");
        qputenv("PATH", (root + "bin:").toLocal8Bit() + m_savedPath);
        qputenv("MIS_SYSTEMD_DIR", (root + "units").toLocal8Bit());
        qputenv("MIS_STANDIN_LOG", (root + "log").toLocal8Bit());
        qputenv("MIS_STANDIN_STATE", (root + "state").toLocal8Bit());
    }
    ~StandIns() {
        qputenv("PATH", m_savedPath);
        qunsetenv("MIS_SYSTEMD_DIR");
        qunsetenv("MIS_STANDIN_LOG");
        qunsetenv("MIS_STANDIN_STATE");
    }

    // Points data/my.ini at this folder, as the installer's rewrite does, so that the folder is
    // recognisably an installation (its database folder inside it).
    void pointOptionFileHere() const {
        const QString path = m_folder + "Data/my.ini";
        QByteArray text = read(path);
        QByteArray out;
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith("basedir="))
                out += "basedir=\"" + (m_folder + "Data/").toUtf8() + "\"\n";
            else if (line.startsWith("datadir="))
                out += "datadir=\"" + (m_folder + "Data/MISData").toUtf8() + "\"\n";
            else if (!line.isEmpty())
                out += line + "\n";
        }
        write(path, out);
    }

    std::string root() const { return m_temp.path(); }
    // The installation folder, ending with '/'.
    std::string folder() const { return m_folder.toStdString(); }
    QString qFolder() const { return m_folder; }
    QString unitFolder() const { return QString::fromStdString(root()) + "units/"; }
    QString binFolder() const { return QString::fromStdString(root()) + "bin/"; }

    // The command lines the stand-ins have seen, in order.
    QStringList recorded() const {
        QFile f(QString::fromStdString(root()) + "log");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void clearRecord() const { QFile::remove(QString::fromStdString(root()) + "log"); }

    // Makes that exact command line fail ("systemctl start SMS.service", "ufw allow ...").
    void fail(const QString& commandLine) const { appendState("fail", commandLine + "\n"); }
    // The unit stays active whatever stop requests it gets.
    void keepActive(const QString& unit) const { appendState("fail", "keep-active " + unit + "\n"); }
    // Marks the unit as running, as if it had been started before.
    void markActive(const QString& unit) const { appendState("active-" + unit, ""); }
    bool isActive(const QString& unit) const {
        return QFile::exists(QString::fromStdString(root()) + "state/active-" + unit);
    }

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }
    static void copy(const QString& from, const QString& to) {
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
    }

  private:
    void appendState(const QString& name, const QString& text) const {
        QFile f(QString::fromStdString(root()) + "state/" + name);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(text.toUtf8());
    }

    TempDir m_temp;
    QString m_folder;
    QByteArray m_savedPath;
};

} // namespace mis::test
