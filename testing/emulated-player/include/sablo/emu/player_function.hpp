#pragma once
#include <memory>

#include "sablo/emu/usb_function.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::emu {

// The simulated player behind the emulated device: vendor requests and bulk transfers go to it
// as they arrive; a transport fault it raises ends the transfer with an I/O error, as a
// misbehaving device would. A read with nothing queued waits until the host gives up on it.
std::shared_ptr<UsbFunction> player_function(std::shared_ptr<sim::Player> player);

}   // namespace sablo::emu
