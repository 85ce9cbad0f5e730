/*
 * Wraps another SmsStore and forwards each call unchanged, except that every call but isDown()
 * first passes through pass(), which blocks while the hold flag is set. hold() sets the flag under
 * the mutex, and release() clears it and wakes all waiting callers, so a test can freeze the
 * service's database thread and later let it continue. A call that has already left pass() is not
 * stopped by a later hold().
 */
#pragma once
#include "sms/SmsStore.h"

#include <condition_variable>
#include <mutex>

namespace mis::test {

// A store in front of another whose calls, once hold() is called, block until release(): a
// database server that takes connections and answers nothing. Calls come from the service's
// database thread; hold() and release() from the test's.
class HangingStore : public sms::SmsStore {
  public:
    explicit HangingStore(sms::SmsStore& store) : m_store(store) {}

    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        // Notifying after the lock is released lets woken callers take the mutex at once; every
        // blocked call resumes, not just one.
        m_wake.notify_all();
    }
    std::vector<sms::SmsConfig> loadConfigRows() override { return pass().loadConfigRows(); }
    std::vector<sms::QueuedMessage> dueRows(const std::string& now, long long afterId, int limit) override {
        return pass().dueRows(now, afterId, limit);
    }
    void storeSendResult(long long id, const std::string& t, const std::string& r) override {
        pass().storeSendResult(id, t, r);
    }
    void storeUnknownResult(long long id, const std::string& t, const std::string& r) override {
        pass().storeUnknownResult(id, t, r);
    }
    sms::Lease leaseRow(long long id, const std::string& holder, int seconds) override {
        return pass().leaseRow(id, holder, seconds);
    }
    void releaseLease(long long id, const std::string& holder) override { pass().releaseLease(id, holder); }
    void writeStatus(const std::string& holder, const std::vector<sms::StatusRow>& rows) override {
        pass().writeStatus(holder, rows);
    }
    void insertWarning(const std::string& level, const std::string& message, const std::string& time) override {
        pass().insertWarning(level, message, time);
    }
    void insertWarnings(const std::vector<sms::WarningRow>& rows, size_t& taken) override {
        pass().insertWarnings(rows, taken);
    }
    void inTransaction(const std::function<void()>& body) override { pass().inTransaction(body); }
    bool receivedStored(const std::string& key) override { return pass().receivedStored(key); }
    bool claimReceived(const std::string& key, const std::string& now) override {
        return pass().claimReceived(key, now);
    }
    void forgetOldReceivedKeys() override { pass().forgetOldReceivedKeys(); }
    void insertReceived(const std::string& from, const std::string& text, const std::optional<std::string>& stamp,
                        const std::string& now) override {
        pass().insertReceived(from, text, stamp, now);
    }
    void insertReceivedWithReply(const std::string& from, const std::string& text,
                                 const std::optional<std::string>& stamp, const std::string& now,
                                 const std::string& reply) override {
        pass().insertReceivedWithReply(from, text, stamp, now, reply);
    }
    void queueReply(const std::string& now, const std::string& last11, const std::string& reply) override {
        pass().queueReply(now, last11, reply);
    }
    bool applyReceipt(const std::string& number, const std::string& when, const std::string& status) override {
        return pass().applyReceipt(number, when, status);
    }
    std::string answerQuery(const std::string& from, const std::string& text) override {
        return pass().answerQuery(from, text);
    }
    // isDown answers without passing the gate, so asking whether the database is down never
    // blocks.
    bool isDown() const override { return m_store.isDown(); }

  private:
    sms::SmsStore& pass() {
        std::unique_lock lock(m_mutex);
        // The predicate is re-checked after each wake, so spurious wakeups and a hold() set again
        // before the caller runs keep it waiting.
        m_wake.wait(lock, [&] { return !m_held; });
        // The mutex is released on return, so the forwarded call itself runs unlocked and calls on
        // other threads can pass the gate meanwhile.
        return m_store;
    }

    // Not owned; the wrapped store must outlive this wrapper.
    sms::SmsStore& m_store;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_held = false;
};

} // namespace mis::test
