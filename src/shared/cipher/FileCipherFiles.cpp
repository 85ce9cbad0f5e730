#include "shared/cipher/FileCipherFiles.h"

#include "platform/FileIdentity.h"
#include "shared/DurableWrite.h"
#include "shared/Error.h"
#include "shared/cipher/FileCipher.h"
#include "shared/cipher/FileCipherError.h"

#include <QFile>
#include <memory>

namespace mis {

namespace {

enum class Direction { Encrypt, Decrypt };

void run(Direction direction, BlockCipher& cipher, const std::string& passphrase, const std::string& inPath,
         const std::string& outPath) {
    using Field = FileCipherError::Field;
    if (inPath.empty())
        throw FileCipherError(kMsgEnterInFile, Field::InFile);
    if (outPath.empty())
        throw FileCipherError(kMsgEnterOutFile, Field::OutFile);
    // Opening the out file would truncate the in file if both name one file.
    if (inPath == outPath || platform::sameFile(inPath, outPath))
        throw FileCipherError(kMsgOutMustDiffer, Field::OutFile);

    QFile in(QString::fromUtf8(inPath.c_str()));
    if (!in.open(QIODevice::ReadOnly))
        throw FileCipherError(kMsgCannotOpenIn);
    std::unique_ptr<DurableFileDevice> out;
    try {
        out = std::make_unique<DurableFileDevice>(outPath, platform::FileAccess::AsBefore);
    } catch (const Error&) {
        throw FileCipherError(kMsgCannotOpenOut);
    }

    // On any failure below, the device drops its temporary file and the out file stays untouched.
    FileCipher fileCipher(cipher, passphrase);
    if (direction == Direction::Encrypt)
        fileCipher.encryptStream(in, *out);
    else
        fileCipher.decryptStream(in, *out);
    try {
        out->commit();
    } catch (const Error&) {
        throw FileCipherError(kMsgCannotWriteOut);
    }
}

} // namespace

void encryptFile(BlockCipher& cipher, const std::string& passphrase, const std::string& inPath,
                 const std::string& outPath) {
    run(Direction::Encrypt, cipher, passphrase, inPath, outPath);
}

void decryptFile(BlockCipher& cipher, const std::string& passphrase, const std::string& inPath,
                 const std::string& outPath) {
    run(Direction::Decrypt, cipher, passphrase, inPath, outPath);
}

} // namespace mis
