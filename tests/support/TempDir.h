#pragma once
#include <QTemporaryDir>
#include <string>

namespace mis::test {

// A fresh folder per test, removed afterwards; path() ends with '/'.
class TempDir {
  public:
    std::string path() const { return m_dir.path().toStdString() + "/"; }
    std::string file(const std::string& name) const { return path() + name; }

  private:
    QTemporaryDir m_dir;
};

} // namespace mis::test
