/*
 * Turns a failed step and its negative libusb code into one thrown error.
 */
#include "usb_error.hpp"

#include <fmt/format.h>
#include <libusb.h>

#include "sablo/core/error.hpp"

namespace sablo::usb {

void throw_usb(std::string_view step, int rc)
{
    throw core::SabloError::usb(fmt::format("{}: {}", step, libusb_error_name(rc)));
}

}   // namespace sablo::usb
