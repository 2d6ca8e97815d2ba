/*
 * Copies valid UTF-8 through and puts U+FFFD in place of the rest. The lead byte sets the
 * sequence's length and the range of its second byte, and the inner loop then checks the bytes
 * that follow.
 */
#include "commands/utf8.hpp"

#include <cstdint>

namespace sablo::commands {

std::string lossy_utf8(std::string_view bytes)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto const lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        // These bounds hold for the second byte only; some leads narrow them to shut out overlong
        // forms, surrogates and code points above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms, so they keep length 0, as a stray
        // continuation byte does.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;   // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // the longest valid prefix of a broken sequence becomes one replacement character
        std::size_t taken = 1;
        bool complete = length != 0;
        for (std::size_t k = 1; complete && k < length; ++k) {
            if (i + k >= bytes.size()) {
                complete = false;
                break;
            }
            auto const next = static_cast<unsigned char>(bytes[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                complete = false;
                break;
            }
            ++taken;
        }
        if (complete) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text += kReplacement;
            // Skips only the bytes that fitted. For E2 82 41 `taken` is 2, so one replacement is
            // written and 41 is read next as a lead, giving "A".
            i += taken;
        }
    }
    return text;
}

}   // namespace sablo::commands
