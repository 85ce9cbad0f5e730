#include "sms/outgoing/RowLeases.h"

#include "shared/Gbk.h"
#include "sms/ModemLink.h"

#include <algorithm>

namespace mis::sms {

int RowLeases::secondsFor(int maxParts) {
    // Every part at its longest, and a minute besides for the statements around the send.
    const qint64 longest = ModemLink::longestSendMs(std::max(maxParts, 1)) / 1000 + 60;
    return static_cast<int>(std::max<qint64>(1800, longest));
}

void RowLeases::take(const QueuedMessage& row, std::function<void(bool)> taken) {
    m_store.run([id = row.id, holder = m_holder, seconds = m_seconds](
                    SmsStore& store) { return store.leaseRow(id, holder, seconds); },
                [this, row, taken = std::move(taken)](const StoreResult<Lease>& r) {
                    if (!r.ok()) {
                        // Without its lease another service could send it too: it stays due.
                        m_log.reportFailure("leaseRow", r.error);
                        taken(false);
                        return;
                    }
                    m_log.succeeded("leaseRow");
                    if (*r.value == Lease::Abandoned) {
                        // The service that held it stopped during the send: the message may have
                        // gone out. It is recorded failed and never sent again silently, as the
                        // journal does after a crash.
                        const std::string now = m_log.nowText();
                        m_store.run(
                            [id = row.id, now](SmsStore& store) {
                                store.storeUnknownResult(id, now, utf8ToGbk("发送失败"));
                            },
                            [this, row](const StoreResult<std::monostate>& stored) {
                                if (!stored.ok()) {
                                    m_log.reportFailure("storeSendResult", stored.error);
                                    return;
                                }
                                m_log.severe(utf8ToGbk("另一短信服务发送此短信时停止，结果未知，可能已发出，"
                                                       "记为发送失败：编号") +
                                             std::to_string(row.id) + utf8ToGbk("：") + row.destination);
                            });
                    }
                    taken(*r.value == Lease::Taken);
                });
}

} // namespace mis::sms
