#pragma once
#include "shared/cipher/BlockCipher.h"

#include <string>

namespace mis {

// Encrypt File / Decrypt File of the workbench on named files (native path encoding). The out
// file is written beside its place under another name and renamed into place only when all went
// well, so a failure (wrong passphrase, short or unreadable in file, full disk) leaves an
// existing out file as it was and no partial one. Two names of one file (another path, a link)
// are refused like equal names. Failures are FileCipherError with the message to show.
void encryptFile(BlockCipher& cipher, const std::string& passphrase, const std::string& inPath,
                 const std::string& outPath);
void decryptFile(BlockCipher& cipher, const std::string& passphrase, const std::string& inPath,
                 const std::string& outPath);

} // namespace mis
