#pragma once
#include <functional>
#include <string>

namespace mis::sms {

// How the queued messages of a send pass leave: the transport the configuration chose, picked
// once at the start of each pass. Texts are GBK.
class Transport {
  public:
    enum class Outcome {
        Sent,    // the modem or the gateway took the message
        Failed,  // refused, or not answered: it did not go
        NotSent, // nothing of it left (the transport went away first): the row stays due
        Unknown, // cut short after it was handed over: it may have gone
    };
    using Done = std::function<void(Outcome)>;
    // Runs once, just before the message is handed over for good (the modem's PDU with its
    // Ctrl-Z, the gateway's post), so that the caller notes it durably first. false: it could
    // not be noted; the message does not go and the outcome is NotSent.
    using HandOver = std::function<bool()>;

    virtual ~Transport() = default;
    // Whether a send may start now.
    virtual bool ready() const = 0;
    // Whether the transport is away (a lost modem): the pass ends and its rows stay due.
    virtual bool away() const = 0;
    // Starts sending; done runs once, as soon as the outcome is known (possibly before send
    // returns). handOver runs before done, or not at all when nothing was handed over.
    virtual void send(const std::string& destination, const std::string& text, HandOver handOver,
                      Done done) = 0;
};

} // namespace mis::sms
