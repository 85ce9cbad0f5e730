#pragma once
#include "shared/IniFile.h"
#include "shared/db/Connection.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mis::hostpick {

// The address configurator's only window: shows the stored server address, tests a connection
// to a typed address and saves it, encrypted, into MIS.ini.
class TMainFrm : public QDialog {
    Q_OBJECT
  public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    static QString applicationTitle();

    void FormShow();
    void Button1Click(); // test
    void Button2Click(); // save

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button2;
    QPushButton* Button1;
    db::Connection MyConn;
    std::string m_connectedServer; // server of the open connection, as typed
    std::unique_ptr<IniFile> m_iniFile;
    bool m_shown = false;
};

} // namespace mis::hostpick
