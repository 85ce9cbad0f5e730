#pragma once
#include "shared/Clock.h"
#include "sms/ServiceLog.h"
#include "sms/link/Dialogue.h"
#include "sms/modem/GlobePas.h"

#include <functional>

namespace mis::sms {

// What a job of the modem link may ask of the link: nothing else. A job builds the steps of one
// dialogue, runs it with the link busy and ends with becomeReady(); its state is its own.
class JobHost {
  public:
    using Steps = Dialogue::Steps;
    using Abort = Dialogue::Abort;

    virtual Dialogue& dialogue() = 0;
    // The port's name (it opens every warning) and the service centre.
    virtual const TCommPort& commPort() const = 0;
    virtual ServiceLog& log() = 0;
    virtual Clock& clock() = 0;
    // Runs steps as the dialogue in hand, the link busy. A port gone or a modem fallen silent in
    // the middle is a loss of the link; onAbort runs just before it.
    virtual void runJob(Steps steps, std::function<void(Abort)> onAbort = {}) = 0;
    // The job is done: the link is idle again, and the scheduler says what comes next.
    virtual void becomeReady() = 0;
    // The link is lost or closed: a job that ended with it hands nothing on.
    virtual bool down() const = 0;

  protected:
    ~JobHost() = default;
};

} // namespace mis::sms
