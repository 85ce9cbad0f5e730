#include "sms/peers/PeerThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace mis::test {

void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the test process
}

PeerThread::PeerThread() : m_context(new QObject) {
    ensureApplication();
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

PeerThread::~PeerThread() {
    QMetaObject::invokeMethod(
        m_context, [ctx = m_context] { delete ctx; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void PeerThread::run(const std::function<void()>& f) {
    QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
}

void PeerThread::post(std::function<void()> f) {
    QMetaObject::invokeMethod(m_context, std::move(f), Qt::QueuedConnection);
}

} // namespace mis::test
