#include "sablo/core/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace sablo::core {

void set_thread_name(std::string_view name)
{
    std::size_t length = std::min<std::size_t>(name.size(), 15);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    std::string const cut(name.substr(0, length));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}   // namespace sablo::core
