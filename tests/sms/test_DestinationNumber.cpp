// Destinations as contact lists hold them: what goes out, and what is refused with its reason.
#include "sms/DestinationNumber.h"

#include "shared/Gbk.h"

#include <gtest/gtest.h>

using mis::sms::DestinationNumber;
using Kind = DestinationNumber::Kind;

namespace {

// One row of the table; the third field serves two roles, as the exact normal form for a number
// that goes out and as a substring looked for in the reason for one that is refused.
struct Case {
    const char* raw; // UTF-8
    Kind kind;
    const char* number; // normalised; for a refused one, a part of the reason (UTF-8)
};

TEST(DestinationNumber, NormalisesWhatAContactListHoldsAndRefusesWhatGoesToNobody) {
    // The rows run from accepted to refused, and the refused ones name the digit counts that fail.
    // For example, "+86 139 1234 5678" loses its blanks and its 86 and becomes the mobile
    // "13912345678". "+6834002" has seven digits with its country code and is accepted, while
    // "+683400" has six and is refused.
    const Case cases[] = {
        // Mainland mobiles, however written.
        {"13912345678", Kind::Mobile, "13912345678"},
        {"139 1234 5678", Kind::Mobile, "13912345678"},
        {"139-1234-5678", Kind::Mobile, "13912345678"},
        {" 139　1234－5678\t", Kind::Mobile, "13912345678"},
        {"+86 139 1234 5678", Kind::Mobile, "13912345678"},
        {"+86-13912345678", Kind::Mobile, "13912345678"},
        {"8613912345678", Kind::Mobile, "13912345678"},
        {"008613912345678", Kind::Mobile, "13912345678"},
        {"19912345678", Kind::Mobile, "19912345678"},
        // Service numbers.
        {"10658007", Kind::Service, "10658007"},
        {"1065800700001", Kind::Service, "1065800700001"},
        {"+86 1065 8007 0000 1", Kind::Service, "1065800700001"},
        {"106123456789012345", Kind::Service, "106123456789012345"},
        // International numbers in full international form.
        {"+44 7911 123456", Kind::International, "+447911123456"},
        {"0044 7911 123456", Kind::International, "+447911123456"},
        {"+1-202-555-0143", Kind::International, "+12025550143"},
        {"+6834002", Kind::International, "+6834002"},
        {"+123456789012345", Kind::International, "+123456789012345"},
        // Refused.
        {"", Kind::Invalid, "号码为空"},
        {"  - ", Kind::Invalid, "号码为空"},
        {"1391234567", Kind::Invalid, "手机号码应为11位，实为10位"},
        {"13912345678901", Kind::Invalid, "手机号码应为11位，实为14位"},
        {"+86 139 1234 567", Kind::Invalid, "手机号码应为11位，实为10位"},
        {"861391234567", Kind::Invalid, "手机号码应为11位，实为10位"},
        {"12912345678", Kind::Invalid, "不是手机号码"},
        {"1065800", Kind::Invalid, "106服务号码应为8至18位，实为7位"},
        {"1061234567890123456", Kind::Invalid, "106服务号码应为8至18位，实为19位"},
        {"139l2345678", Kind::Invalid, "含有非数字字符：l"},
        {"张三", Kind::Invalid, "含有非数字字符：张"},
        {"139+12345678", Kind::Invalid, "含有非数字字符：+"},
        {"+", Kind::Invalid, "号码不完整"},
        {"+1234567890123456", Kind::Invalid, "国际号码应为7至15位（含国家代码），实为16位"},
        {"+683400", Kind::Invalid, "实为6位"},
        {"+0441234567", Kind::Invalid, "国家代码不能以0开头"},
        {"010 1234 5678", Kind::Invalid, "不是手机号码、106服务号码或国际号码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        // The raw text is converted to GBK before parsing, because parse reads GBK. The full-width
        // blank and dash in the fourth row reach it as multi-byte GBK characters.
        const DestinationNumber n = DestinationNumber::parse(mis::utf8ToGbk(c.raw));
        EXPECT_EQ(n.kind(), c.kind);
        // valid() must agree with kind(): only Invalid counts as refused.
        EXPECT_EQ(n.valid(), c.kind != Kind::Invalid);
        if (n.valid()) {
            EXPECT_EQ(n.number(), c.number);
            EXPECT_TRUE(n.problem().empty());
        } else {
            // A refused parse carries no number at all, only its problem text.
            EXPECT_TRUE(n.number().empty());
            // The problem comes back in GBK, so it is converted to UTF-8 and searched for the
            // expected part. Only part of the reason must match, not the whole of it.
            EXPECT_NE(mis::gbkToUtf8(n.problem()).find(c.number), std::string::npos)
                << mis::gbkToUtf8(n.problem());
        }
    }
}

// Reading a number it gave back gives the same number: a reply queued to a sender, or a row
// sent again, keeps its destination.
TEST(DestinationNumber, NormalFormReadsAsItself) {
    // "+8613912345678" checks that the normal form, not the input, is stable: its first parse
    // already gives "13912345678", and parsing that again must give the same.
    for (const char* raw : {"13912345678", "1065800700001", "+447911123456", "+8613912345678"}) {
        SCOPED_TRACE(raw);
        // These inputs are ASCII, which reads the same in GBK, so no conversion is needed.
        const DestinationNumber once = DestinationNumber::parse(raw);
        ASSERT_TRUE(once.valid());
        EXPECT_EQ(DestinationNumber::parse(once.number()).number(), once.number());
    }
}

} // namespace
