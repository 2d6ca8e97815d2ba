#pragma once
// Text as a tagger that writes the system's code page stores it, so tables stay readable as UTF-8.
#include <unicode/ucnv.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sablo::test {

// `utf8` in the code page ICU knows as `code_page` ("gbk", "windows-1252"); throws when a character
// has no code there.
inline std::string in_code_page(std::string_view utf8, char const* code_page)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* const from = ucnv_open("utf-8", &status);
    UConverter* const to = ucnv_open(code_page, &status);
    ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::u16string units(utf8.size() + 1, u'\0');
    auto const unit_count = ucnv_toUChars(from, units.data(), static_cast<std::int32_t>(units.size()),
                                          utf8.data(), static_cast<std::int32_t>(utf8.size()), &status);
    std::string out(utf8.size() * 2 + 4, '\0');
    auto const length = ucnv_fromUChars(to, out.data(), static_cast<std::int32_t>(out.size()), units.data(),
                                        unit_count, &status);
    ucnv_close(from);
    ucnv_close(to);
    if (U_FAILURE(status))
        throw std::runtime_error("no " + std::string(code_page) + " for " + std::string(utf8));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

inline std::string gbk(std::string_view utf8)
{
    return in_code_page(utf8, "gbk");
}
inline std::string windows_1252(std::string_view utf8)
{
    return in_code_page(utf8, "windows-1252");
}

}   // namespace sablo::test
