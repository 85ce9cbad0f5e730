#pragma once
#include <string>
#include <string_view>

namespace mis::sms {

// The destination of an outgoing message as a contact list holds it, read into a number the
// network can take, or refused with the reason. Texts are GBK.
//
// Blanks (also the ideographic blank) and dashes (also the full-width one) are dropped; a leading
// "+86", "0086", or "86" in front of more than 11 digits is the mainland's country code. Taken
// are:
// - mainland mobiles: 11 digits, 1 and then 3 to 9;
// - service numbers of the mainland's information services: "106" and at least 5 more digits
//   (the shortest access codes, such as 10658007, have 8), at most 18 in all: the address field
//   of a message holds 20 digits (3GPP TS 23.040 9.1.2.5), and the country code goes in front;
// - international numbers in full international form, "+" or "00" and the country code (not 0,
//   and not 86, which is the mainland's): 7 digits (country codes such as 683 with four-digit
//   numbers) to the 15 of ITU-T E.164.
// Anything else goes to nobody or to someone else: an empty or short number, a mobile with a
// digit too many or too few, letters, a landline.
class DestinationNumber {
  public:
    enum class Kind { Invalid, Mobile, Service, International };

    static DestinationNumber parse(std::string_view raw);

    bool valid() const { return m_kind != Kind::Invalid; }
    Kind kind() const { return m_kind; }
    // 11 digits for a mobile, the digits of a service number, "+" and the digits of an
    // international number; empty when invalid.
    const std::string& number() const { return m_number; }
    // Why the number is refused (GBK, Chinese); empty when valid.
    const std::string& problem() const { return m_problem; }

  private:
    static DestinationNumber refused(const char* utf8Reason, const std::string& detail = {});
    static DestinationNumber national(const std::string& digits);

    Kind m_kind = Kind::Invalid;
    std::string m_number;
    std::string m_problem;
};

} // namespace mis::sms
