#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace mis::sms {

// The form post to an HTTP SMS gateway. Texts are GBK bytes and travel as such.
class HttpGateway {
  public:
    // The answer that stands for a post that failed (no connection, time-out, error status).
    static std::string transportFailureAnswer(); // "-1:服务器暂时不可用", GBK

    // One value of the form: a blank becomes '+', ASCII letters and digits stay, every other
    // byte (each byte of a GBK character too) becomes '%' and two upper-case hex digits.
    static std::string encodeValue(std::string_view bytes);

    // "LOGINNAME=..&LOGINPASS=..&TO_MOBILE=..&MSG=..&": every field followed by '&'.
    static std::string formBody(const std::string& loginname, const std::string& password,
                                const std::string& mobile, const std::string& msg);

    HttpGateway(int connectTimeoutMs, int totalTimeoutMs)
        : m_connectTimeoutMs(connectTimeoutMs), m_totalTimeoutMs(totalTimeoutMs) {}

    // Posts body to url as an HTTP/1.0 form post and returns the response body, or
    // transportFailureAnswer() when the post failed. Blocks for at most the total time-out, or
    // until abort() says so (looked at about once a second and whenever data moves).
    std::string post(const std::string& url, const std::string& body) const;
    void setAbort(std::function<bool()> abort) { m_abort = std::move(abort); }

    // A gateway accepts a message by an answer beginning with "0".
    static bool accepted(std::string_view answer) { return !answer.empty() && answer[0] == '0'; }

  private:
    int m_connectTimeoutMs;
    int m_totalTimeoutMs;
    std::function<bool()> m_abort;
};

} // namespace mis::sms
