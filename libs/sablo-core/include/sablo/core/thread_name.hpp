#pragma once
#include <string_view>

namespace sablo::core {

// Names the calling thread; Linux keeps 15 bytes of it, cut on a UTF-8 boundary.
void set_thread_name(std::string_view name);

}   // namespace sablo::core
