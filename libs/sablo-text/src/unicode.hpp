#pragma once
#include <string>

// Character classes and case mapping, from ICU's tables.
namespace sablo::text::detail {

// Unicode White_Space.
bool is_white_space(char32_t c) noexcept;

// A letter or digit in the broad sense: Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c) noexcept;

// Appends the full upper-case mapping of c, which may be several characters (ß gives SS).
void append_upper(std::string& out, char32_t c);

}   // namespace sablo::text::detail
