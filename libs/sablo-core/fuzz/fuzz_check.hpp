#pragma once
// Invariants checked by the fuzz targets; a broken one aborts so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "sablo/text/utf8.hpp"

namespace sablo::fuzz {

inline void check(bool ok, char const* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}   // namespace sablo::fuzz
