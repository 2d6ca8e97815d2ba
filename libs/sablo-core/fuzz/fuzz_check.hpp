#pragma once
// Invariants checked by the fuzz targets; a broken one aborts so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "protocol/text_codec.hpp"

namespace sablo::fuzz {

inline void check(bool ok, char const* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

inline bool is_utf8(std::string_view text)
{
    return core::codec::is_valid_utf8(
        std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size()));
}

}   // namespace sablo::fuzz
