#pragma once
#include <string>
#include <string_view>

namespace mis::modemsim {

// An outgoing message as the modem took it in PDU format (3GPP TS 27.005 3.5.1, AT+CMGS).
struct SubmitMessage {
    std::string number; // destination: national form (country code 86 removed), or "+" and the
                        // digits of an international number of another country
    std::string text;   // UTF-8; for codings other than UCS-2 and 7-bit, the user data in hex
    int dcs = 0;        // data coding scheme
    // A part of a concatenated message (user data header with IE 00 or 08): its reference,
    // the count of parts and its own place; parts 0 for a whole message. text is then the
    // part's text without the header.
    int reference = 0;
    int parts = 0;
    int part = 0;
};

// Reads the hex PDU written after "AT+CMGS=<count>": the centre address, then an SMS-SUBMIT
// TPDU (3GPP TS 23.040 9.2.2.2) of exactly count octets. Throws mis::Error saying what is wrong.
SubmitMessage decodeSubmit(std::string_view pdu, int count);

} // namespace mis::modemsim
