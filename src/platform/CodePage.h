#pragma once
#include <string>

namespace mis::platform {

// Conversions between the system's 8-bit code page for Chinese (GBK, Windows code page 936)
// and Unicode. Characters that GBK cannot hold become '?', as the Windows conversion does.
std::u16string gbkToUtf16(const std::string& gbk);
std::string utf16ToGbk(const std::u16string& utf16);

// Strict forms for the command line: they report failure instead of substituting.
bool utf8ToGbkStrict(const std::string& utf8, std::string& gbk);
bool gbkToUtf8Strict(const std::string& gbk, std::string& utf8);

} // namespace mis::platform
