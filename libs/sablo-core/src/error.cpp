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

SabloError SabloError::read_failed(std::string_view os_text)
{
    return {ErrorKind::Other, fmt::format("读取文件失败: {}", os_text)};
}

SabloError SabloError::not_a_regular_file(std::string_view path)
{
    return {ErrorKind::Other, fmt::format("读取文件失败: 不是普通文件: {}", path)};
}

SabloError SabloError::name_not_utf8(std::string_view path)
{
    return {
        ErrorKind::Other,
        fmt::format("读取文件失败: 文件名不是 UTF-8 编码（例如 GBK），无法按此名称打开，请重命名后再上传: {}",
                    path)};
}

}   // namespace sablo::core
