/*
 * Builds the bytes of the standard USB descriptors from a DeviceSpec and keeps no state. The bus
 * uses the device and configuration bytes twice, in the sysfs record and as answers to descriptor
 * requests, so both views agree. A string's index appears in the device descriptor just when the
 * string is not empty, which is also when string_descriptor has an answer for it.
 */
#include "descriptors.hpp"

namespace sablo::emu {
namespace {

// USB sends the low byte first: 0x045A goes out as 5A 04.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Index 0 tells the host that there is no such string.
std::uint8_t index_if(std::string const& text, std::uint8_t index)
{
    return text.empty() ? 0 : index;
}

}   // namespace

std::vector<std::uint8_t> device_descriptor(DeviceSpec const& spec)
{
    std::vector<std::uint8_t> d{18, 1};
    put16(d, 0x0200);   // USB 2.0
    // Class, subclass and protocol 0 leave the class to the interface; 64 is endpoint 0's packet
    // size.
    d.insert(d.end(), {0, 0, 0, 64});
    put16(d, spec.vendor_id);
    put16(d, spec.product_id);
    put16(d, 0x0100);
    d.push_back(index_if(spec.manufacturer, kManufacturerIndex));
    d.push_back(index_if(spec.product, kProductIndex));
    d.push_back(index_if(spec.serial, kSerialIndex));
    d.push_back(1);   // one configuration
    return d;
}

std::vector<std::uint8_t> configuration_descriptor(DeviceSpec const& spec)
{
    // The total covers the descriptors that follow too: two endpoints give 9 + 9 + 14 = 32.
    auto const total = 9 + 9 + 7 * spec.endpoints.size();
    std::vector<std::uint8_t> d{9, 2};
    put16(d, static_cast<std::uint16_t>(total));
    d.insert(d.end(), {1, 1, 0, 0x80, 50});   // one interface, configuration 1, bus powered, 100 mA
    d.insert(d.end(),
             {9, 4, 0, 0, static_cast<std::uint8_t>(spec.endpoints.size()), spec.interface_class, 0, 0, 0});
    for (auto const& endpoint : spec.endpoints) {
        d.insert(d.end(), {7, 5, endpoint.address, endpoint.attributes});
        put16(d, endpoint.max_packet);
        // The polling interval matters for interrupt endpoints; bulk ones get 0.
        d.push_back((endpoint.attributes & 3) == 3 ? 10 : 0);
    }
    return d;
}

// The first byte is the whole length, so "Rio S-Series" with 12 characters gives 26, and at most
// 126 characters fit.
std::optional<std::vector<std::uint8_t>> string_descriptor(DeviceSpec const& spec, std::uint8_t index)
{
    if (index == 0) return std::vector<std::uint8_t>{4, 3, 0x09, 0x04};   // US English only
    std::string const* text = nullptr;
    if (index == kManufacturerIndex) text = &spec.manufacturer;
    if (index == kProductIndex) text = &spec.product;
    if (index == kSerialIndex) text = &spec.serial;
    if (!text || text->empty()) return std::nullopt;
    // The strings here are ASCII, so UTF-16LE is each byte followed by a zero.
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text->size()), 3};
    for (char const c : *text) {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

}   // namespace sablo::emu
