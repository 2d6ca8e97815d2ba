#include "sablo/core/error.hpp"

#include <fmt/format.h>

namespace sablo::core {

SabloError::SabloError(ErrorKind kind, std::string text) : std::runtime_error(std::move(text)), kind_(kind) {}

SabloError SabloError::usb(std::string_view detail)
{
    return {ErrorKind::Usb, fmt::format("USB transport error: {}", detail)};
}

SabloError SabloError::magic_mismatch(std::string_view expected, std::string_view got)
{
    return {ErrorKind::MagicMismatch, fmt::format("magic mismatch: expected {}, got {}", expected, got)};
}

SabloError SabloError::device(std::string_view detail)
{
    return {ErrorKind::Device, fmt::format("device error: {}", detail)};
}

SabloError SabloError::file_not_found(std::uint32_t file_no)
{
    return {ErrorKind::FileNotFound, fmt::format("file not found: fileNo={}", file_no)};
}

SabloError SabloError::insufficient_space(std::uint64_t need, std::uint64_t have)
{
    return {ErrorKind::InsufficientSpace,
            fmt::format("insufficient free space: need {} bytes, have {} bytes", need, have)};
}

SabloError SabloError::parse(std::string_view detail)
{
    return {ErrorKind::Parse, fmt::format("parse error: {}", detail)};
}

SabloError SabloError::io(std::error_code const& error)
{
    return io(error.message());
}

SabloError SabloError::io(std::string_view os_text)
{
    return {ErrorKind::Io, fmt::format("IO error: {}", os_text)};
}

SabloError SabloError::other(std::string_view text)
{
    return {ErrorKind::Other, std::string(text)};
}

}   // namespace sablo::core
