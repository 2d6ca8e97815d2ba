#include "sablo/commands/errors.hpp"

namespace sablo::commands {

std::string err_string(core::SabloError const& error)
{
    return error.what();
}

core::SabloError not_connected()
{
    return core::SabloError::other(kNotConnected);
}

}   // namespace sablo::commands
