#include "platform/CodePage.h"

#include "platform/Error.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace mis::platform {
namespace {

// "CP936" is glibc's name for Windows' GBK, which (unlike plain "GBK") maps 0x80 to the euro sign.
constexpr const char* kGbk = "CP936";

class Iconv {
  public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw Error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts all of in; on an unconvertible or invalid input unit calls onBad(out, in, left),
    // which must advance the input and may append a substitute. Returns false if onBad refuses.
    template <typename OnBad> bool convert(const char* in, size_t inLeft, std::string& out, OnBad onBad) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buf[4096];
        while (inLeft > 0) {
            char* outPtr = buf;
            size_t outLeft = sizeof buf;
            size_t rc = iconv(m_cd, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
            out.append(buf, outPtr - buf);
            if (rc == static_cast<size_t>(-1)) {
                if (errno == E2BIG)
                    continue;
                if (!onBad(out, in, inLeft))
                    return false;
            }
        }
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buf, outPtr - buf);
        return true;
    }

  private:
    iconv_t m_cd;
};

} // namespace

std::u16string gbkToUtf16(const std::string& gbk) {
    Iconv cv("UTF-16LE", kGbk);
    std::string raw;
    cv.convert(gbk.data(), gbk.size(), raw, [](std::string& out, const char*& in, size_t& left) {
        // An invalid or truncated byte sequence gives one '?' per byte, as the system conversion does.
        out.append("?\0", 2);
        ++in;
        --left;
        return true;
    });
    std::u16string result(raw.size() / 2, u'\0');
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                          (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    return result;
}

std::string utf16ToGbk(const std::u16string& utf16) {
    std::string raw;
    raw.reserve(utf16.size() * 2);
    for (char16_t c : utf16) {
        raw.push_back(static_cast<char>(c & 0xFF));
        raw.push_back(static_cast<char>(c >> 8));
    }
    Iconv cv(kGbk, "UTF-16LE");
    std::string out;
    cv.convert(raw.data(), raw.size(), out, [&](std::string& o, const char*& in, size_t& left) {
        // One '?' per unconvertible character; a surrogate pair counts as one character.
        o.push_back('?');
        size_t step = 2;
        if (left >= 4) {
            unsigned hi = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
            unsigned lo = static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
            if (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000)
                step = 4;
        }
        if (step > left)
            step = left;
        in += step;
        left -= step;
        return true;
    });
    return out;
}

bool utf8ToGbkStrict(const std::string& utf8, std::string& gbk) {
    Iconv cv(kGbk, "UTF-8");
    gbk.clear();
    return cv.convert(utf8.data(), utf8.size(), gbk,
                      [](std::string&, const char*&, size_t&) { return false; });
}

bool gbkToUtf8Strict(const std::string& gbk, std::string& utf8) {
    Iconv cv("UTF-8", kGbk);
    utf8.clear();
    return cv.convert(gbk.data(), gbk.size(), utf8,
                      [](std::string&, const char*&, size_t&) { return false; });
}

} // namespace mis::platform
