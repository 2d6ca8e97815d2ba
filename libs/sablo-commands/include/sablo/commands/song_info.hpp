#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::commands {

// The song (or playlist) record of the page's answers.
struct SongInfo {
    std::uint32_t file_no = 0;
    std::uint32_t size = 0;
    std::uint32_t time = 0;
    std::string name;
    std::string title;
    std::string artist;
    std::string album;
    std::uint32_t bit_rate = 0;   // as the record stores it (kbit/s × 128), except in playlist song lists
    core::MemUnit mem_unit = 0;

    // The record's fields as stored; mem_unit 0 until the command sets the unit it scanned.
    static SongInfo from(core::RioFile const& record);

    friend bool operator==(SongInfo const&, SongInfo const&) = default;
};

void to_json(nlohmann::ordered_json& json, SongInfo const& song);

// The records of one type, in slot order, as the page's song records of that unit.
std::vector<SongInfo> records_of_type(std::vector<core::RioFile> const& records, std::uint32_t type,
                                      core::MemUnit mem_unit);

}   // namespace sablo::commands
