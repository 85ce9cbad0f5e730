#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mis::db {
class Connection;
}

namespace mis::dbkeeper {

// The login dialog: checks a user of the management system against the users table on the
// main form's connection and sets AdminLoggedIn for an administrator with the right password.
class TLoginFrm : public QDialog {
    Q_OBJECT
  public:
    explicit TLoginFrm(db::Connection& conn, QWidget* parent = nullptr);

    // The splash that the form closes when it is shown.
    void setSplash(QWidget* splash) { m_splash = splash; }

    void FormShow();
    void BtnLoginClick();
    void btnExitClick();
    void Label10DblClick();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    db::Connection& m_conn;
    QWidget* m_splash = nullptr;

    QLabel* Image1;
    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lbl1;
    QLabel* Label10;
    QLineEdit* Edt_name;
    QLineEdit* Edt_pass;
    QPushButton* BtnLogin;
    QPushButton* btnExit;
};

} // namespace mis::dbkeeper
