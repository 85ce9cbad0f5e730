#pragma once
#include <string>

namespace mis::sms {

// The gateway configuration: the first row of SMSConfig. Texts are GBK.
struct SmsConfig {
    std::string SMSType;   // "短信猫" selects the modem, anything else the HTTP gateway
    std::string SMSCenter; // service centre, national form
    std::string CommPort;  // serial port name, "COM1"
    std::string url;       // HTTP gateway address
    std::string loginname; // HTTP gateway account
    std::string password;
};

} // namespace mis::sms
