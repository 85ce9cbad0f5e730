#pragma once
#include <string>

namespace mis::sms {

// How the queued messages of a send pass leave: the transport the configuration chose, picked
// once at the start of each pass. Texts are GBK.
class Transport {
  public:
    enum class Outcome {
        Sent,
        Failed,
        Undecided, // the send was cut short before its fate was known: the row stays due
    };

    virtual ~Transport() = default;
    // Whether a send may start now; a pass ends when the transport stops being ready.
    virtual bool ready() const = 0;
    // Throws when the transport itself failed on the way (the row stays due).
    virtual Outcome send(const std::string& destination, const std::string& text) = 0;
};

} // namespace mis::sms
