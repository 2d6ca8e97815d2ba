#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sablo/emu/emulated_bus.hpp"

namespace sablo::emu {

inline constexpr std::uint8_t kManufacturerIndex = 1;
inline constexpr std::uint8_t kProductIndex = 2;
inline constexpr std::uint8_t kSerialIndex = 3;

std::vector<std::uint8_t> device_descriptor(DeviceSpec const& spec);
// The configuration descriptor with its interface and endpoint descriptors.
std::vector<std::uint8_t> configuration_descriptor(DeviceSpec const& spec);
// String descriptor 0 lists the languages; nullopt for an index the device has no string for.
std::optional<std::vector<std::uint8_t>> string_descriptor(DeviceSpec const& spec, std::uint8_t index);

}   // namespace sablo::emu
