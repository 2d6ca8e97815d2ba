#include "sablo/core/thread_name.hpp"

#include <string>

#include "sablo/core/platform.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::core {

void set_thread_name(std::string_view name)
{
    // Linux keeps 15 bytes and a terminator.
    std::string const cut(text::utf8_prefix(name, 15));
    name_calling_thread(cut.c_str());
}

}   // namespace sablo::core
