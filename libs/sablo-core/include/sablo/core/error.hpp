#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace sablo::core {

enum class ErrorKind { Usb, MagicMismatch, Device, FileNotFound, InsufficientSpace, Parse, Io, Other };

// The device library's one error type; what() is the display text shown to the user.
class SabloError : public std::runtime_error {
public:
    static SabloError usb(std::string_view detail);
    static SabloError magic_mismatch(std::string_view expected, std::string_view got);
    static SabloError device(std::string_view detail);
    static SabloError file_not_found(std::uint32_t file_no);
    static SabloError insufficient_space(std::uint64_t need, std::uint64_t have);
    static SabloError parse(std::string_view detail);
    static SabloError io(std::error_code const& error);
    static SabloError io(std::string_view os_text);
    static SabloError other(std::string_view text);
    // A local file that could not be read for upload, with the system's text.
    static SabloError read_failed(std::string_view os_text);
    // A local path to upload that names a folder, a device or a pipe.
    static SabloError not_a_regular_file(std::string_view path);
    // A local path that reached us with U+FFFD for the bytes of a file name that is not UTF-8.
    static SabloError name_not_utf8(std::string_view path);

    ErrorKind kind() const noexcept { return kind_; }

private:
    SabloError(ErrorKind kind, std::string text);
    ErrorKind kind_;
};

}   // namespace sablo::core
