#include "shared/Gbk.h"

#include "platform/CodePage.h"

namespace mis {

std::u16string gbkToUtf16(const std::string& gbk) {
    return platform::gbkToUtf16(gbk);
}
std::string utf16ToGbk(const std::u16string& text) {
    return platform::utf16ToGbk(text);
}

QString gbkToQString(const std::string& gbk) {
    std::u16string u = gbkToUtf16(gbk);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

std::string qStringToGbk(const QString& text) {
    return utf16ToGbk(
        std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

std::string utf8ToGbk(const std::string& utf8) {
    return qStringToGbk(QString::fromStdString(utf8));
}

std::string gbkToUtf8(const std::string& gbk) {
    return gbkToQString(gbk).toStdString();
}

bool utf8ToGbkStrict(const std::string& utf8, std::string& gbk) {
    return platform::utf8ToGbkStrict(utf8, gbk);
}
bool gbkToUtf8Strict(const std::string& gbk, std::string& utf8) {
    return platform::gbkToUtf8Strict(gbk, utf8);
}

} // namespace mis
