#pragma once
#include <gmock/gmock.h>

#include <string_view>

#include "sablo/core/error.hpp"

namespace sablo::test {

// A SabloError of this kind whose display text is exactly `text`.
MATCHER_P2(IsSabloError, kind, text, "")
{
    *result_listener << "kind " << static_cast<int>(arg.kind()) << ", text \"" << arg.what() << "\"";
    return arg.kind() == kind && std::string_view(arg.what()) == text;
}

}   // namespace sablo::test
