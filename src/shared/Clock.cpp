#include "shared/Clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace mis {
namespace {

class QtClockTimer : public ClockTimer {
  public:
    explicit QtClockTimer(std::function<void()> onTimeout) {
        m_timer.setSingleShot(true);
        // Precise: the modem dialogue's pauses are a few hundred milliseconds.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
    }
    void start(qint64 ms) override { m_timer.start(static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX))); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

  private:
    QTimer m_timer;
};

class SystemClock : public Clock {
  public:
    SystemClock() { m_elapsed.start(); }
    qint64 nowMs() const override { return m_elapsed.elapsed(); }
    QDateTime localNow() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> onTimeout) override {
        return std::make_unique<QtClockTimer>(std::move(onTimeout));
    }

  private:
    QElapsedTimer m_elapsed;
};

} // namespace

std::string dateTimeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string Clock::localText() const {
    return dateTimeText(localNow());
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace mis
