// sameFile tells one file under two names from two files with equal content.
#include "platform/FileIdentity.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

using mis::platform::sameFile;

namespace {

// Two files with equal bytes, a subfolder that a path can step into and back out of with "..", and
// a hard link to a.txt: each sets up a different way that two names can match or differ.
TEST(FileIdentity, OneFileUnderTwoNamesIsTheSameFile) {
    mis::test::TempDir dir;
    mis::test::writeFile(dir.file("a.txt"), "same bytes");
    mis::test::writeFile(dir.file("b.txt"), "same bytes");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_hard_link(dir.file("a.txt"), dir.file("link.txt"));

    EXPECT_TRUE(sameFile(dir.file("a.txt"), dir.file("a.txt")));
    EXPECT_TRUE(sameFile(dir.file("a.txt"), dir.file("sub/../a.txt")));
    EXPECT_TRUE(sameFile(dir.file("a.txt"), dir.file("link.txt")));
    EXPECT_FALSE(sameFile(dir.file("a.txt"), dir.file("b.txt")));
    // A name with no file behind it is never the same file, not even compared with itself under
    // the identical path.
    EXPECT_FALSE(sameFile(dir.file("missing"), dir.file("missing")));
    EXPECT_FALSE(sameFile(dir.file("a.txt"), dir.file("missing")));
}

// The second path passes through "sub/.." to reach the same file, so the name outside ASCII has to
// be resolved, not only compared as text.
TEST(FileIdentity, NamesOutsideAsciiWork) {
    mis::test::TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    const std::string name = dir.file("\xE6\x95\xB0\xE6\x8D\xAE.mdb"); // UTF-8 file name
    mis::test::writeFile(name, "x");
    EXPECT_TRUE(sameFile(name, dir.file("sub/../\xE6\x95\xB0\xE6\x8D\xAE.mdb")));
    // This name was never written, so it is compared with a file that does not exist.
    EXPECT_FALSE(sameFile(name, dir.file("\xE6\x95\xB0.mdb")));
}

} // namespace
