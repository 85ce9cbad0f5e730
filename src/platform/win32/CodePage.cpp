#include "platform/CodePage.h"

#include "platform/win32/WinApi.h"

namespace mis::platform {
namespace {

constexpr UINT kGbk = 936;

bool isLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool isTrail(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// One GBK unit (one byte, or a lead and a trail byte) to UTF-16; false when the system has no
// character for it.
bool unitToUtf16(const char* p, int n, std::u16string& out) {
    wchar_t w[2];
    const int got = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, p, n, w, 2);
    if (got != 1)
        return false;
    out.push_back(static_cast<char16_t>(w[0]));
    return true;
}

// The code page conversion without MB_ERR_INVALID_CHARS substitutes differently from one
// Windows version to the next; walking the units gives one '?' per byte that is not part of a
// valid character, on every system.
std::u16string gbkToUtf16Lenient(const std::string& gbk) {
    std::u16string out;
    out.reserve(gbk.size());
    for (size_t i = 0; i < gbk.size();) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        if (isLead(c) && i + 1 < gbk.size() && isTrail(static_cast<unsigned char>(gbk[i + 1])) &&
            unitToUtf16(gbk.data() + i, 2, out)) {
            i += 2;
            continue;
        }
        if (!unitToUtf16(gbk.data() + i, 1, out))
            out.push_back(u'?');
        ++i;
    }
    return out;
}

// GBK has no characters outside the Basic Multilingual Plane: a surrogate pair (or a lone
// surrogate) is one character that becomes one '?'.
std::wstring withoutSurrogates(const std::u16string& utf16) {
    std::wstring out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t c = utf16[i];
        if (c >= 0xD800 && c < 0xE000) {
            if (c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
                ++i;
            out.push_back(L'?');
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

// WC_NO_BEST_FIT_CHARS: a character GBK lacks becomes '?' rather than a look-alike ("a" for
// "ä"), which is what the lenient conversion promises.
bool toGbk(const std::wstring& w, std::string& gbk, bool strict) {
    gbk.clear();
    if (w.empty())
        return true;
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                                        nullptr, 0, "?", &usedDefault);
    if (n <= 0 || (strict && usedDefault))
        return false;
    gbk.assign(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), gbk.data(), n,
                          "?", nullptr);
    return true;
}

} // namespace

std::u16string gbkToUtf16(const std::string& gbk) {
    if (gbk.empty())
        return {};
    const int n = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                                        nullptr, 0);
    if (n <= 0)
        return gbkToUtf16Lenient(gbk);
    std::u16string out(static_cast<size_t>(n), u'\0');
    ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                          reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

std::string utf16ToGbk(const std::u16string& utf16) {
    std::string out;
    toGbk(withoutSurrogates(utf16), out, false);
    return out;
}

bool utf8ToGbkStrict(const std::string& utf8, std::string& gbk) {
    gbk.clear();
    if (utf8.empty())
        return true;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), w.data(),
                          n);
    for (wchar_t c : w)
        if (c >= 0xD800 && c < 0xE000)
            return false;
    return toGbk(w, gbk, true);
}

bool gbkToUtf8Strict(const std::string& gbk, std::string& utf8) {
    utf8.clear();
    if (gbk.empty())
        return true;
    const int n = ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                                        nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()), w.data(), n);
    utf8 = win32::narrow(w);
    return true;
}

} // namespace mis::platform
