#pragma once
#include "sms/modem/AtAnswer.h"
#include "sms/modem/RecvItem.h"

#include <string>

namespace mis::sms {

// What the modem reader made of one or more complete lines of the modem's output.
struct ModemEvent {
    enum class Kind {
        // The final result code of the command in hand, with its information lines.
        Answer,
        // The "> " of AT+CMGS (3GPP TS 27.005 3.5.1); no line end follows it.
        Prompt,
        // An unsolicited report with a body (+CMT, +CDS in PDU form, +CBM) or a listed message
        // (+CMGR, +CMGL): item.mesg is the header line, item.data the body.
        Report,
        // A one-line unsolicited result (+CMTI, +CDSI, +CBMI, RING, +CRING, +CLIP, +CDS in text
        // form) or a restart banner: line.
        Notice,
        // A line that belongs to nothing: a final result or information line while no command
        // is in hand, a report header that cannot be framed, garbage: line.
        Stray,
    };
    Kind kind = Kind::Stray;
    AtAnswer answer;     // Answer
    RecvItem item;       // Report
    std::string line;    // Notice, Stray (without its line end)
    bool banner = false; // Notice: the modem has restarted and lost its settings
};

} // namespace mis::sms
