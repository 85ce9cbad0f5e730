// Delivery receipts from the network's receipt service.
#include "sms/modem/Receipt.h"

#include "shared/Gbk.h"

#include <gtest/gtest.h>

using namespace mis::sms;

namespace {

std::string gbk(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

TEST(ParseReceipt, ReadsDayTimeNumberAndStatus) {
    const struct {
        std::string text;
        Receipt receipt;
    } cases[] = {
        {gbk("12日14:30致13912345678已经送达"), {"13912345678", "2026-12-12 14:30:00", gbk("已经送达")}},
        {gbk("3日09:05致13700000000发送失败，请重试"),
         {"13700000000", "2026-12-3 09:05:00", gbk("发送失败")}},
        // Only the first "日" becomes a blank.
        {gbk("1日2日致13912345678已经送达"), {"13912345678", gbk("2026-12-1 2日:00"), gbk("已经送达")}},
        // A short status is taken as it is.
        {gbk("12日14:30致13912345678OK"), {"13912345678", "2026-12-12 14:30:00", "OK"}},
        // "致" found as a whole character: the bytes D6 C2 across "爸" and "侣" are not it.
        {"\xB0\xD6\xC2\xC2" + gbk("12日14:30致13912345678已经送达"),
         {"13912345678",
          "2026-12-\xB0\xD6\xC2\xC2"
          "12 14:30:00",
          gbk("已经送达")}},
    };
    for (const auto& c : cases) {
        auto r = ParseReceipt(c.text, "2026-12");
        ASSERT_TRUE(r) << mis::gbkToUtf8(c.text);
        EXPECT_EQ(r->number, c.receipt.number);
        EXPECT_EQ(mis::gbkToUtf8(r->when), mis::gbkToUtf8(c.receipt.when));
        EXPECT_EQ(mis::gbkToUtf8(r->status), mis::gbkToUtf8(c.receipt.status));
    }
}

TEST(ParseReceipt, TextsThatAreNoReceipt) {
    for (const std::string& text :
         {gbk("12日14:30到13912345678已经送达"), gbk("12日14:30致"), gbk("致13912345678"), std::string(),
          std::string("\xD6"), std::string("\xB0\xD6\xC2\xC2")}) {
        EXPECT_FALSE(ParseReceipt(text, "2026-12")) << mis::gbkToUtf8(text);
    }
}

} // namespace
