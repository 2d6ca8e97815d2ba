#pragma once
#include <gmock/gmock.h>

#include "sablo/core/error.hpp"

namespace sablo::test {

// A SabloError of the given kind.
MATCHER_P(HasKind, kind, "")
{
    return arg.kind() == kind;
}

}   // namespace sablo::test
