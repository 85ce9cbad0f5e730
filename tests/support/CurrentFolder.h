#pragma once
#include <QDir>
#include <QString>
#include <string>

namespace mis::test {

// The process's current folder is path for as long as this lives, then what it was before.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::string& path) : m_saved(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(path));
    }
    ~CurrentFolder() { QDir::setCurrent(m_saved); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

  private:
    QString m_saved;
};

} // namespace mis::test
