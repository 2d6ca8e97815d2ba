/*
 * Turns a player's memory record into a StorageInfo and that into JSON. A record with a total of
 * zero is reported as not present, and the unit number starts at 0 until a caller sets it.
 */
#include "sablo/commands/storage_info.hpp"

#include <nlohmann/json.hpp>

namespace sablo::commands {

StorageInfo StorageInfo::from(core::RioMem const& record)
{
    return {0, record.total != 0, record.total, record.used, record.free, record.format_size()};
}

void to_json(nlohmann::ordered_json& json, StorageInfo const& storage)
{
    json = nlohmann::ordered_json::object();
    json["mem_unit"] = storage.mem_unit;
    json["present"] = storage.present;
    json["size"] = storage.size;
    json["used"] = storage.used;
    json["free"] = storage.free;
    json["size_formatted"] = storage.size_formatted;
}

}   // namespace sablo::commands
