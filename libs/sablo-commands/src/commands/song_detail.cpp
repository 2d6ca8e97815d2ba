/*
 * Answers with what the page shows about one song: its listed fields, figures measured from the
 * MP3 data, and its title, artist and album. The whole song is downloaded while the device slot is
 * held; the slot is let go at the end of the inner block, and the answer is then built from the
 * copy in memory.
 */
#include "commands/commands.hpp"
#include "sablo/audio/mp3_info.hpp"
#include "sablo/commands/song_info.hpp"
#include "sablo/core/api/download_file.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> get_song_detail(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto const listed = args.optional<core::ListedSong>("listed");

    core::DownloadedFile song;
    {
        // the whole song is copied to measure it; nothing is cached, so each detail copies again
        auto device = co_await ctx.state.device->lock();
        if (listed)
            song = co_await core::download_listed_song(device.transport(), mem_unit, file_no, *listed);
        else
            song = co_await core::download_file(device.transport(), mem_unit, file_no);
    }

    auto basic = SongInfo::from(song.record);
    basic.mem_unit = mem_unit;
    // Stays null when the data yields no MP3 info, so the page still gets the other fields. The
    // first assignment by key turns the null into an object.
    ordered_json technical = nullptr;
    if (auto const info = audio::parse_mp3_info(song.data)) {
        technical["duration"] = info->duration;
        technical["sample_rate"] = info->sample_rate;
        technical["bit_rate"] = info->bit_rate;
        technical["layer"] = info->layer;
        technical["channels"] = info->channels;
    }
    ordered_json id3;
    id3["title"] = song.record.title;
    id3["artist"] = song.record.artist;
    id3["album"] = song.record.album;
    // the song's own tag is not read
    for (auto const* key : {"year", "genre", "track", "composer"})
        id3[key] = "";

    ordered_json detail;
    detail["basic"] = basic;
    detail["technical"] = std::move(technical);
    detail["id3"] = std::move(id3);
    detail["cover_art"] = nullptr;
    detail["mod_date"] = song.record.mod_date;
    co_return detail;
}

}   // namespace sablo::commands
