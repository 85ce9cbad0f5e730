#include "sms/PartAssembler.h"

#include "shared/Gbk.h"

#include <algorithm>

namespace mis::sms {

std::string PartAssembler::missingMark(int number) {
    return utf8ToGbk("[第" + std::to_string(number) + "段未收到]");
}

PartAssembler::Joined PartAssembler::join(Group& g) {
    Joined j;
    j.spoolIds = std::move(g.spoolIds);
    const ReceivedMessage* first = nullptr;
    std::string lost;
    for (int n = 1; n <= g.count; ++n) {
        const std::optional<ReceivedMessage>& p = g.parts[static_cast<size_t>(n - 1)];
        if (!p) {
            j.missing.push_back(n);
            j.message.text += missingMark(n);
            continue;
        }
        if (!first)
            first = &*p;
        j.message.text += p->text;
        if (!p->lostHex.empty())
            lost += (lost.empty() ? "" : " ") + std::to_string(n) + ":" + p->lostHex;
    }
    // The sender and time stamp are those of the lowest part that came: they are the same for
    // every part of one message.
    j.message.sender = first->sender;
    j.message.stamp = first->stamp;
    j.message.lostHex = lost;
    return j;
}

std::vector<PartAssembler::Joined> PartAssembler::add(Piece piece) {
    std::vector<Joined> out;
    const MessagePart part = *piece.message.part;
    piece.message.part.reset();
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) {
        return g.sender == piece.message.sender && g.reference == part.reference && g.count == part.count;
    });
    if (it != m_groups.end()) {
        auto& slot = it->parts[static_cast<size_t>(part.number - 1)];
        if (slot && slot->text == piece.message.text) {
            it->spoolIds.push_back(piece.spoolId); // the network delivered it twice
            return out;
        }
        if (slot) { // a new message under a reference still in use: the old one ends here
            out.push_back(join(*it));
            m_groups.erase(it);
            it = m_groups.end();
        }
    }
    if (it == m_groups.end()) {
        Group g;
        g.sender = piece.message.sender;
        g.reference = part.reference;
        g.count = part.count;
        g.framedAt = piece.framedAt;
        g.parts.resize(static_cast<size_t>(part.count));
        m_groups.push_back(std::move(g));
        it = m_groups.end() - 1;
    }
    it->spoolIds.push_back(piece.spoolId);
    it->parts[static_cast<size_t>(part.number - 1)] = std::move(piece.message);
    if (std::all_of(it->parts.begin(), it->parts.end(), [](const auto& p) { return p.has_value(); })) {
        out.push_back(join(*it));
        m_groups.erase(it);
    }
    return out;
}

std::vector<PartAssembler::Joined> PartAssembler::expire(const std::string& cutoff) {
    std::vector<Joined> out;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (it->framedAt < cutoff) {
            out.push_back(join(*it));
            it = m_groups.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

} // namespace mis::sms
