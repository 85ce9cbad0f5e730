#pragma once

namespace mis {

// Keys of the interchange format shared with the management application: it writes the user
// passwords and reads MIS.ini with exactly these, so they cannot be changed on this side alone.
inline constexpr int kServerAddressIndex = 5; // Rijndael
inline constexpr const char* kServerAddressPassphrase = "TideMark";
inline constexpr int kUserPasswordIndex = 4; // Misty1
inline constexpr const char* kUserPasswordPassphrase = "KDRTBNV";

} // namespace mis
