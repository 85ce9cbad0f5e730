#include "shared/cipher/HashFile.h"

#include "shared/Error.h"

#include <QFile>

#include <vector>

namespace mis {

std::string hashFile(HashFunction& hash, const std::string& path) {
    if (path.empty())
        throw Error(kMsgHashEnterInFile);
    QFile file(QString::fromUtf8(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(kMsgHashCannotOpen);
    std::vector<char> piece(8192);
    for (;;) {
        const qint64 n = file.read(piece.data(), static_cast<qint64>(piece.size()));
        if (n < 0) {
            hash.digest(); // start the instance over for the next file
            throw Error(kMsgHashCannotRead);
        }
        if (n == 0)
            break;
        hash.update(reinterpret_cast<const std::uint8_t*>(piece.data()), static_cast<std::size_t>(n));
    }
    return hash.digest();
}

std::string digestText(const std::string& digest) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "$";
    for (unsigned char c : digest) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

} // namespace mis
