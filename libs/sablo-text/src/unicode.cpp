#include "unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "sablo/text/utf8.hpp"

namespace sablo::text::detail {

bool is_white_space(char32_t c) noexcept
{
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) noexcept
{
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    auto const cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    auto const type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void append_upper(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
        return;
    }
    UChar src[2] = {};
    int32_t src_len = 0;
    UBool error = false;
    U16_APPEND(src, src_len, 2, static_cast<UChar32>(c), error);
    // The longest full upper-case mapping is three characters; each fits in two UTF-16 units.
    UChar dest[8];
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: the mapping must not change with the user's language settings.
    auto const len = u_strToUpper(dest, 8, src, src_len, "", &status);
    if (error || U_FAILURE(status)) {
        append_utf8(out, c);
        return;
    }
    for (int32_t i = 0; i < len;) {
        UChar32 cp;
        U16_NEXT(dest, i, len, cp);
        append_utf8(out, static_cast<char32_t>(cp));
    }
}

}   // namespace sablo::text::detail
