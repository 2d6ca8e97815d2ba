/*
 * Converts the player's file records into SongInfo values, and those into JSON. A single record is
 * converted without its unit, which records_of_type adds while it picks out the records of one
 * type in their given order.
 */
#include "sablo/commands/song_info.hpp"

#include <nlohmann/json.hpp>

namespace sablo::commands {

SongInfo SongInfo::from(core::RioFile const& record)
{
    // Values are matched by position, so their order must follow the struct's.
    return {record.file_no, record.size,     record.time,
            record.name,    record.title,    record.artist,
            record.album,   record.bit_rate, 0};
}

void to_json(nlohmann::ordered_json& json, SongInfo const& song)
{
    json = nlohmann::ordered_json::object();
    json["file_no"] = song.file_no;
    json["size"] = song.size;
    json["time"] = song.time;
    json["name"] = song.name;
    json["title"] = song.title;
    json["artist"] = song.artist;
    json["album"] = song.album;
    json["bit_rate"] = song.bit_rate;
    json["mem_unit"] = song.mem_unit;
}

std::vector<SongInfo> records_of_type(std::vector<core::RioFile> const& records, std::uint32_t type,
                                      core::MemUnit mem_unit)
{
    std::vector<SongInfo> songs;
    for (auto const& record : records) {
        if (record.type != type) continue;
        songs.push_back(SongInfo::from(record));
        // SongInfo::from leaves the unit at 0; without this line a song of unit 1 would be
        // reported under unit 0.
        songs.back().mem_unit = mem_unit;
    }
    return songs;
}

}   // namespace sablo::commands
