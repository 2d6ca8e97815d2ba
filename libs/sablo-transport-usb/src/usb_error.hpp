#pragma once
#include <string_view>

namespace sablo::usb {

// Where libusb's negative return codes end: everything above this library sees a SabloError of
// kind Usb whose text ends in libusb's name for the code.
[[noreturn]] void throw_usb(std::string_view step, int rc);

}   // namespace sablo::usb
