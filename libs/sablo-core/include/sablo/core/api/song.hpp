#pragma once
#include <cstdint>
#include <string>

#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {

// A song as the device library hands it out: the record's texts and numbers, bit rate in kbit/s.
struct Song {
    std::uint32_t file_no = 0;
    std::uint32_t size = 0;
    std::uint32_t time = 0;   // seconds
    std::string name{};
    std::string title{};
    std::string artist{};
    std::string album{};
    std::uint32_t bit_rate = 0;   // the record's raw value shifted right by 7
    std::uint32_t mod_date = 0;   // seconds since the Unix epoch

    friend bool operator==(Song const&, Song const&) = default;
};

Song rio_file_to_song(RioFile const& record);

}   // namespace sablo::core
