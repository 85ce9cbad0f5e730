#pragma once
#include <string>

namespace mis::backup {

// The part of a client's output worth showing: from its first error line (one that begins
// with "ERROR" or holds "error", as the dump and restore clients and the shell write them; the
// first non-blank line when none does) at most maxLines non-blank lines, each cut to maxChars
// characters with "..." added. A failed restore echoes the statement it stopped at, which can
// be tens of kilobytes of SQL. Lines are cut between characters: UTF-8 when the whole output is
// valid UTF-8, otherwise GBK (the clients' message encodings here).
std::string clientErrorExcerpt(const std::string& output, size_t maxLines = 3, size_t maxChars = 200);

// A client's words in UTF-8: as they are when they are valid UTF-8, otherwise read as GBK (the
// command interpreter and the clients of a Chinese Windows write in its code page 936).
std::string clientWordsUtf8(const std::string& words);

} // namespace mis::backup
