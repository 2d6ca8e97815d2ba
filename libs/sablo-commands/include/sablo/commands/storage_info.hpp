#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_mem.hpp"

namespace sablo::commands {

// The storage figures of one memory unit as the page receives them.
struct StorageInfo {
    core::MemUnit mem_unit = 0;
    bool present = false;
    std::uint64_t size = 0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;
    std::string size_formatted;

    // mem_unit 0 until the command sets the unit it asked for; the record's labels are dropped.
    static StorageInfo from(core::RioMem const& record);

    friend bool operator==(StorageInfo const&, StorageInfo const&) = default;
};

void to_json(nlohmann::ordered_json& json, StorageInfo const& storage);

}   // namespace sablo::commands
