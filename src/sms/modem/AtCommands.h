#pragma once
#include <array>
#include <string>
#include <string_view>

// The AT dialogue the service holds with its modem (3GPP TS 27.005 for the +C... commands).
namespace mis::sms::at {

// Every command is written followed by CR LF, except the AT+CMGS= line (a single LF).
inline constexpr std::string_view kEndOfCommand = "\r\n";

// No echo, verbose results; full text headers; text format; reports straight to the line.
inline constexpr std::array<std::string_view, 4> kInitCommands = {"ATE0V1", "AT+CSDH=1", "AT+CMGF=1",
                                                                  "AT+CNMI=3,2,0,0,1"};

// The init commands with the message format set to formatDigit ("0" PDU, "1" text).
inline std::array<std::string, 4> formatCommands(std::string_view formatDigit) {
    std::array<std::string, 4> out;
    for (size_t i = 0; i < kInitCommands.size(); ++i) {
        if (kInitCommands[i].find("AT+CMGF") != std::string_view::npos)
            out[i] = "AT+CMGF=" + std::string(formatDigit);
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
