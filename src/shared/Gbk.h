#pragma once
#include <QString>
#include <string>

namespace mis {

// Texts live as GBK byte strings in the core; these convert at the edges.
QString gbkToQString(const std::string& gbk);
std::string qStringToGbk(const QString& text); // unrepresentable characters become '?'

std::u16string gbkToUtf16(const std::string& gbk);
std::string utf16ToGbk(const std::u16string& text);

// Literal texts in the sources are UTF-8; the core wants GBK. Unrepresentable characters -> '?'.
std::string utf8ToGbk(const std::string& utf8);
std::string gbkToUtf8(const std::string& gbk);

// Strict forms for command-line input and output: false when the text cannot be converted.
bool utf8ToGbkStrict(const std::string& utf8, std::string& gbk);
bool gbkToUtf8Strict(const std::string& gbk, std::string& utf8);

} // namespace mis
