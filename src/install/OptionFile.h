#pragma once
#include <string>
#include <string_view>

namespace mis::install {

// Points the database server's option file at an installation folder. Lines are split at CR LF,
// LF or CR. Walking from the first line: a line containing "basedir=" (case-sensitive, anywhere,
// also after a "#") becomes basedir="<folder>Data/"; then, the line as it now stands, if it
// contains "datadir=", becomes datadir="<folder>Data/MISData" and the walk stops. Every other
// line is kept byte for byte; the result ends each line with CR LF (an empty text stays empty).
// folder is the installation folder with its final separator. The server reads the value back
// unchanged: Windows folders are written with forward slashes (its option reader takes "\n" in
// "D:\new\" for a line break), and a backslash or double quote that is part of a POSIX file name
// is escaped.
std::string rewriteOptionFile(std::string_view text, const std::string& folder);

// Reads the option file at path, rewrites it as above and writes it back (replacing the file
// only once the new text is completely written). A missing or unreadable file, a file without
// any write permission (also for the superuser, as on Windows) and a failed write raise
// mis::Error with the reason.
void rewriteOptionFileAt(const std::string& path, const std::string& folder);

} // namespace mis::install
