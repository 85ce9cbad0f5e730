#pragma once
#include <array>
#include <string>
#include <string_view>

// The AT dialogue the service holds with its modem (3GPP TS 27.005 for the +C... commands).
namespace mis::sms::at {

// Every command is written followed by CR LF, except the AT+CMGS= line (a single LF).
inline constexpr std::string_view kEndOfCommand = "\r\n";

// Where new messages go (3GPP TS 27.005 3.4.1, AT+CNMI=<mode>,<mt>,<bm>,<ds>,<bfr>). The modem
// keeps each one in its store and says where (<mt> 1: "+CMTI: <mem>,<index>"); the service reads
// it, puts it in its spool and only then deletes it, so a crash at any moment leaves it in the
// store for the next start. Acknowledged delivery (AT+CSMS=1 with +CNMA) would close the same
// gap, but the acknowledgement must come within the network's timer, which no command can meet
// while a send waits up to two minutes for its answer; a modem that misses it turns routing off.
// A modem that refuses <mt> 1 gets the line routing (<mt> 2: "+CMT:" with the message, which the
// modem forgets as soon as it is written).
inline constexpr std::string_view kStoreRouting = "AT+CNMI=3,1,0,0,1";
inline constexpr std::string_view kLineRouting = "AT+CNMI=3,2,0,0,1";

// No echo, verbose results; full text headers; text format; new messages kept in the store.
inline constexpr std::array<std::string_view, 4> kInitCommands = {"ATE0V1", "AT+CSDH=1", "AT+CMGF=1",
                                                                  kStoreRouting};

// The init commands with the message format set to formatDigit ("0" PDU, "1" text) and the
// routing of new messages the modem took (kStoreRouting or kLineRouting).
inline std::array<std::string, 4> formatCommands(std::string_view formatDigit,
                                                 std::string_view routing = kStoreRouting) {
    std::array<std::string, 4> out;
    for (size_t i = 0; i < kInitCommands.size(); ++i) {
        if (kInitCommands[i].find("AT+CMGF") != std::string_view::npos)
            out[i] = "AT+CMGF=" + std::string(formatDigit);
        else if (kInitCommands[i].starts_with("AT+CNMI"))
            out[i] = std::string(routing);
        else
            out[i] = std::string(kInitCommands[i]);
    }
    return out;
}

// Sets the service centre, given in national form.
inline std::string centreCommand(std::string_view smsCenter) {
    return "AT+CSCA=\"+86" + std::string(smsCenter) + "\"";
}

// The information line of a message the modem took (3GPP TS 27.005 3.5.1).
inline constexpr std::string_view kCmgs = "+CMGS:";
inline constexpr char kCtrlZ = '\x1A';

// Sender of the network's delivery receipts.
inline constexpr std::string_view kReceiptSender = "10658007";

} // namespace mis::sms::at
