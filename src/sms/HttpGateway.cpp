#include "sms/HttpGateway.h"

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

// Counts the bytes of the request that were written to the connection. The client reports
// them after each write that succeeded, so a request it could not start to write counts 0.
int countSent(CURL*, curl_infotype type, char*, size_t size, void* user) {
    if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT)
        *static_cast<size_t*>(user) += size;
    return 0;
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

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

HttpGateway::Result HttpGateway::post(const std::string& url, const std::string& body) const {
    globalInit();
    Result result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = "cannot start an HTTP exchange";
        return result;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"), &curl_slist_free_all);
    std::string answer;
    size_t sent = 0;
    char error[CURL_ERROR_SIZE] = {};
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
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &m_abort);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // The client's trace is how it tells what it wrote; nothing of it is kept.
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &countSent);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &sent);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) {
        result.kind = Result::Kind::Answered;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
        result.body = std::move(answer);
        return result;
    }
    // A second witness: the size of the request headers written, kept by the client itself.
    long requestSize = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestSize);
    result.kind = sent > 0 || requestSize > 0 ? Result::Kind::NoAnswer : Result::Kind::NotConnected;
    result.error = error[0] ? error : curl_easy_strerror(rc);
    return result;
}

} // namespace mis::sms
