#pragma once
#include "shared/Error.h"

namespace mis {

// Messages of the file cipher, as the workbench shows them.
inline constexpr const char* kMsgEnterInFile = "Please enter an in filename";
inline constexpr const char* kMsgEnterOutFile = "Please enter an out filename";
inline constexpr const char* kMsgOutMustDiffer = "The out filename must be different from the in filename";
inline constexpr const char* kMsgCannotOpenIn = "Unable to open the in file";
inline constexpr const char* kMsgCannotOpenOut = "Unable to open then out file";
inline constexpr const char* kMsgFileEncrypted = "File encrypted";
inline constexpr const char* kMsgFileDecrypted = "File decrypted";
inline constexpr const char* kMsgIncorrectPassphrase = "Incorrect passphrase";
inline constexpr const char* kMsgInFileTooShort = "The in file is too short to be an encrypted file";
inline constexpr const char* kMsgCannotReadIn = "Unable to read the in file";
inline constexpr const char* kMsgCannotWriteOut = "Unable to write the out file";

// A file operation that stopped; what() is the message to show, field() the entry to correct.
class FileCipherError : public Error {
  public:
    enum class Field { None, InFile, OutFile };

    explicit FileCipherError(const char* message, Field field = Field::None)
        : Error(message), m_field(field) {}
    Field field() const { return m_field; }

  private:
    Field m_field;
};

} // namespace mis
