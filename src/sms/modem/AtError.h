#pragma once
#include "sms/modem/AtAnswer.h"

#include <optional>
#include <string>
#include <string_view>

namespace mis::sms {

// What an error answer of the modem means, for the operator and for the row in hand: the codes
// of "+CMS ERROR: <err>" (3GPP TS 27.005 3.2.5, with the relay-layer causes of 24.011 Annex E
// and the transfer-layer causes of 23.040 9.2.3.22 it carries) and of "+CME ERROR: <err>"
// (27.007 9.2.1).
struct AtError {
    enum class Scope {
        Message, // about this message (its number, its PDU, its addressee): the row fails
        Modem,   // about the modem, its SIM, the service centre or the network: the row waits
    };
    Scope scope = Scope::Message;
    std::optional<int> code; // nullopt: a plain "ERROR", or an error given as text
    std::string text;        // "+CMS ERROR: 331（无网络服务）" (GBK), for the warnings

    // The error that ends answer (which must not be ok()).
    static AtError of(const AtAnswer& answer);
    // The meaning of a code in Chinese (UTF-8); empty for a code the tables do not hold.
    static std::string_view meaningCms(int code);
    static std::string_view meaningCme(int code);
};

} // namespace mis::sms
