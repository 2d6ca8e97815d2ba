#include "sablo/core/blocking.hpp"

namespace sablo::core {

asio::thread_pool& blocking_pool()
{
    // Never destroyed: detached work may still run on it while the process exits.
    static auto* pool = new asio::thread_pool(8);
    return *pool;
}

}   // namespace sablo::core
