#pragma once
// What the private-profile functions read from a file: the cases both the suite's reader and,
// on Windows, the system's own functions must agree on.
#include <string>
#include <vector>

namespace mis::test {

struct ReadCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::string expected;
};

inline const std::vector<ReadCase>& iniReadCases() {
    static const std::vector<ReadCase> cases{
        ReadCase{"Plain", "[Server]\r\nServerIP=abc\r\n", "Server", "ServerIP", "abc"},
        ReadCase{"NamesIgnoreCase", "[sErVeR]\r\nserverip=abc\r\n", "Server", "ServerIP", "abc"},
        ReadCase{"LfLineEnds", "[Server]\nServerIP=abc\n", "Server", "ServerIP", "abc"},
        ReadCase{"BlanksAroundTrimmed", "[Server]\r\n  ServerIP  =  a b  \r\n", "Server", "ServerIP", "a b"},
        ReadCase{"MissingKey", "[Server]\r\nOther=1\r\n", "Server", "ServerIP", "<default>"},
        ReadCase{"KeyInOtherSection", "[Client]\r\nServerIP=x\r\n[Server]\r\n", "Server", "ServerIP",
                 "<default>"},
        ReadCase{"EmptyFile", "", "Server", "ServerIP", "<default>"},
        ReadCase{"EmptyValueIsNotDefault", "[Server]\r\nServerIP=\r\n", "Server", "ServerIP", ""},
        ReadCase{"FirstOfRepeatedKeys", "[Server]\r\nServerIP=one\r\nServerIP=two\r\n", "Server", "ServerIP",
                 "one"},
        ReadCase{"FirstOfRepeatedSections", "[Server]\r\nServerIP=one\r\n[Server]\r\nServerIP=two\r\n",
                 "Server", "ServerIP", "one"},
        ReadCase{"CommentIsNoKey", "[Server]\r\n;ServerIP=old\r\nServerIP=new\r\n", "Server", "ServerIP",
                 "new"},
        ReadCase{"GbkValue", "[Server]\r\nServerIP=\xD6\xD0\xCE\xC4\r\n", "Server", "ServerIP",
                 "\xD6\xD0\xCE\xC4"},
        ReadCase{"GbkSectionAndKey", "[\xCA\xFD\xBE\xDD]\r\n\xC3\xFB=v\r\n", "\xCA\xFD\xBE\xDD", "\xC3\xFB",
                 "v"},
        ReadCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[Server]\r\nServerIP=abc\r\n", "Server", "ServerIP",
                 "abc"},
        ReadCase{"BinaryNoise", std::string("\x00\x01\xFF[\x80]\r\n=\r\n", 11), "Server", "ServerIP",
                 "<default>"},
        ReadCase{"LongValueCut", "[Server]\r\nServerIP=" + std::string(3000, 'x') + "\r\n", "Server",
                 "ServerIP", std::string(2047, 'x')}};
    return cases;
}

} // namespace mis::test
