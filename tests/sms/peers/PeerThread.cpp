#include "sms/peers/PeerThread.h"

#include "support/CoreApp.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace mis::test {

PeerThread::PeerThread() : m_context(new QObject) {
    coreApp();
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
