#pragma once
#include <QWidget>

class QLabel;

namespace mis::dbkeeper {

// The splash: borderless, always on top, on screen from start-up until the login form shows.
class TLoadFrm : public QWidget {
    Q_OBJECT
  public:
    explicit TLoadFrm(QWidget* parent = nullptr);
    void FormShow();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* Image1;
    QLabel* Label2;
    QLabel* Label1;
};

} // namespace mis::dbkeeper
