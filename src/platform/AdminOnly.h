#pragma once
#include <string>
#include <vector>

namespace mis::platform {

// Makes an installation folder and everything in it (programs, libraries, their settings)
// changeable by the system's administrators only, because services run from it with full
// rights: whoever could replace a program or a library there would run code as the system.
// POSIX: owned by root (user and group), no write for group and others; links are not followed
// (a link itself gets the owner root). Windows: owned by the Administrators group, explicit
// entries removed, and the folder's list protected: full control for SYSTEM and Administrators,
// reading and running for the other users, inherited by everything inside.
// The paths in kept (inside folder; files or folders, which need not exist) are left as they
// are, with everything under them: what a service writes to (its data folder, its spool).
// Returns what could not be done, in English (empty when everything is done): not run with
// administrator rights, an entry that refused, or a folder above the installation that others
// may change (they could move the installation away and put another in its place).
std::string restrictToAdministrators(const std::string& folder, const std::vector<std::string>& kept);

} // namespace mis::platform
