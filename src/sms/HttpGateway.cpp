#include "sms/HttpGateway.h"

#include "shared/Gbk.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace mis::sms {
namespace {

// Only the first characters of an answer matter; a gateway that talks on is not buffered.
constexpr size_t kMaxAnswer = 4096;

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (answer->size() < kMaxAnswer)
        answer->append(data, std::min(n, kMaxAnswer - answer->size()));
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& abort = *static_cast<const std::function<bool()>*>(user);
    return abort && abort() ? 1 : 0; // non-zero ends the transfer
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::string HttpGateway::transportFailureAnswer() {
    return utf8ToGbk("-1:服务器暂时不可用");
}

std::string HttpGateway::encodeValue(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (c == ' ')
            out += '+';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string HttpGateway::formBody(const std::string& loginname, const std::string& password,
                                  const std::string& mobile, const std::string& msg) {
    std::string body;
    for (auto [name, value] : {std::pair<const char*, const std::string*>{"LOGINNAME", &loginname},
                               {"LOGINPASS", &password},
                               {"TO_MOBILE", &mobile},
                               {"MSG", &msg}}) {
        body += name;
        body += '=';
        body += encodeValue(*value);
        body += '&';
    }
    return body;
}

std::string HttpGateway::post(const std::string& url, const std::string& body) const {
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return transportFailureAnswer();
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"), &curl_slist_free_all);
    std::string answer;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // A gateway is reached over HTTP; other schemes in the address are refused like a bad address.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_totalTimeoutMs));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L); // an error status is a failed post
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &m_abort);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (curl_easy_perform(h) != CURLE_OK)
        return transportFailureAnswer();
    return answer;
}

} // namespace mis::sms
