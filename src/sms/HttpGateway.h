#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace mis::sms {

// The form post to an HTTP SMS gateway. Texts are GBK bytes and travel as such.
class HttpGateway {
  public:
    // One value of the form: a blank becomes '+', ASCII letters and digits stay, every other
    // byte (each byte of a GBK character too) becomes '%' and two upper-case hex digits.
    static std::string encodeValue(std::string_view bytes);

    // "LOGINNAME=..&LOGINPASS=..&TO_MOBILE=..&MSG=..&": every field followed by '&'.
    static std::string formBody(const std::string& loginname, const std::string& password,
                                const std::string& mobile, const std::string& msg);

    // What became of one post. Whether it may be posted again depends on whether any of it
    // left: a gateway that got the request may have queued the message, answer or not.
    struct Result {
        enum class Kind {
            Answered,     // a whole answer came: status and body below
            NotConnected, // no byte of the request left (no address, no connection, refused)
            NoAnswer,     // some of the request left, and no whole answer came back
        };
        Kind kind = Kind::NotConnected;
        long status = 0;   // the HTTP status of an answer
        std::string body;  // its first bytes
        std::string error; // why there is no answer (the HTTP client's text)
    };

    HttpGateway(int connectTimeoutMs, int totalTimeoutMs)
        : m_connectTimeoutMs(connectTimeoutMs), m_totalTimeoutMs(totalTimeoutMs) {}

    // Posts body to url as an HTTP/1.0 form post. Blocks for at most the total time-out, or
    // until abort() says so (looked at about once a second and whenever data moves).
    Result post(const std::string& url, const std::string& body) const;
    void setAbort(std::function<bool()> abort) { m_abort = std::move(abort); }

    // A gateway accepts a message by an answer beginning with "0".
    static bool accepted(std::string_view answer) { return !answer.empty() && answer[0] == '0'; }

  private:
    int m_connectTimeoutMs;
    int m_totalTimeoutMs;
    std::function<bool()> m_abort;
};

} // namespace mis::sms
