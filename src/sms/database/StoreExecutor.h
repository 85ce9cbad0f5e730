#pragma once
#include <functional>

namespace mis::sms {

class SmsStore;

// Where the service's database statements run. A job is a function over the store; done runs
// afterwards on the thread that owns the executor, from its event loop, never from inside
// post(). Jobs run one at a time, in the order they were posted, and their dones in that order.
class StoreExecutor {
  public:
    using Job = std::function<void(SmsStore&)>;
    using Done = std::function<void()>;

    virtual ~StoreExecutor() = default;
    virtual void post(Job job, Done done) = 0;
    // No job waits or runs, and no done waits for its delivery.
    virtual bool idle() const = 0;
    // Gives up on what is queued and on the job in hand (a statement hanging on a dead server):
    // none of their dones runs, and later posts are dropped.
    virtual void abandon() = 0;
    virtual bool abandoned() const = 0;
};

} // namespace mis::sms
