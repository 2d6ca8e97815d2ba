/*
 * Works out the names under which a song may appear on the player, so that local files and device
 * records can be compared by bare file name. A device record yields its decoded name plus, where
 * it differs, its raw bytes.
 */
#include "sablo/commands/sync/song_names.hpp"

#include <span>

#include "sablo/core/api/upload_header.hpp"
#include "sablo/core/protocol/record_writer.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::commands {

// The result views the argument's characters, so it must not outlive them. "a\b/c.mp3" gives
// "c.mp3"; a name ending in a separator gives an empty one.
std::string_view device_song_name(std::string_view record_name)
{
    auto const separator = record_name.find_last_of("\\/");
    return separator == std::string_view::npos ? record_name : record_name.substr(separator + 1);
}

std::vector<std::string> device_song_names(core::RioFile const& record)
{
    std::vector<std::string> names{std::string(device_song_name(record.name))};
    if (text::is_valid_utf8(record.name_bytes)) {
        std::string as_stored(device_song_name(record.name_bytes));
        if (as_stored != names.front()) names.push_back(std::move(as_stored));
    }
    return names;
}

std::string stored_song_name(std::string_view local_name)
{
    // the record name an upload gives the file, as the player keeps it
    auto const record_name = core::build_upload_header({}, local_name, {}).record.name;
    auto const kept = core::stored_field_text(record_name);
    auto const field = std::span(reinterpret_cast<std::uint8_t const*>(kept.data()), kept.size());
    return std::string(device_song_name(core::decode_rio_string(field, core::RecordWriter::Host)));
}

}   // namespace sablo::commands
