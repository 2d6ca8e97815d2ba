// The player pulled out part way through a batch, at a point the seed draws, then plugged in and
// opened again: what the batch answered must be what the player holds.
#include <algorithm>
#include <array>

#include "random_session/session.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/test/leaving_player.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::commands::random_session {

namespace {

// The requests a batch sends where the link may break: a record read, an overwrite, a delete, a
// new file's write.
constexpr std::array<std::uint8_t, 4> kBreakAt = {core::kRioFileI, core::kOpRioOvwrt, core::kOpRioDel,
                                                  core::kOpRioWrite};

}   // namespace

// Whether the player's copy of the playlist has an entry showing the song, found by its content.
bool Session::shows(ModelPlaylist const& playlist, int id) const
{
    auto const view = test::PlayerView::of(*player_);
    auto const& song = model_.songs.at(id);
    auto const* file = view.by_number(playlist.unit, playlist.file_no, core::kTypePls);
    if (!file) return false;
    for (auto const& entry : core::parse_fidl(file->content)) {
        auto const ref = core::agreed_song_of(entry, playlist.unit);
        if (!ref || ref->mem_unit != song.unit) continue;
        auto const* target = view.by_number(ref->mem_unit, ref->file_no, core::kTypeMpg3);
        if (target && target->content == song.content) return true;
    }
    return false;
}

// The numbers the unit holds the song under, in slot order.
std::vector<std::uint32_t> Session::copies_of(int id) const
{
    auto const view = test::PlayerView::of(*player_);
    auto const& song = model_.songs.at(id);
    std::vector<std::uint32_t> copies;
    for (auto const& file : view.units[song.unit])
        if (file.record.type == core::kTypeMpg3 && file.content == song.content)
            copies.push_back(file.record.file_no);
    return copies;
}

// How many entries of the playlists on the player name the number.
std::size_t Session::entries_naming(core::SongRef song) const
{
    auto const view = test::PlayerView::of(*player_);
    std::size_t count = 0;
    for (core::MemUnit const unit : {core::kInternalMemory, core::kSdCard})
        for (auto const& file : view.units[unit]) {
            if (file.record.type != core::kTypePls) continue;
            for (auto const& entry : core::parse_fidl(file.content))
                if (core::agreed_song_of(entry, unit) == song) ++count;
        }
    return count;
}

// The model's playlists without the entries that name the number on the player, which a delete of
// that number takes out. False when a playlist's entries do not line up with the model's.
bool Session::forget_entries_naming(core::SongRef song)
{
    auto const view = test::PlayerView::of(*player_);
    for (auto& playlist : model_.playlists) {
        auto const* file = view.by_number(playlist.unit, playlist.file_no, core::kTypePls);
        if (!file) continue;
        auto const entries = core::parse_fidl(file->content);
        if (entries.size() != playlist.songs.size()) return false;
        for (std::size_t i = entries.size(); i-- > 0;)
            if (core::agreed_song_of(entries[i], playlist.unit) == song)
                playlist.songs.erase(playlist.songs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return true;
}

// A title batch cut as it stored a song's new copy, or as it pointed the song's entries at it, may
// leave both copies, the song's outcome unknown, its playlists perhaps split between them: the user
// deletes the copy fewer entries name, and those entries go with it.
asio::awaitable<void> Session::drop_second_copy(int id, core::MemUnit unit)
{
    auto const copies = copies_of(id);
    if (copies.size() < 2) co_return;
    auto const spare = *std::min_element(copies.begin(), copies.end(), [&](std::uint32_t a, std::uint32_t b) {
        return entries_naming({a, unit}) < entries_naming({b, unit});
    });
    auto const what =
        fmt::format("{} held twice (#{}) after the cut, #{} named by {} entries", model_.describe(id),
                    fmt::join(copies, ", #"), spare, entries_naming({spare, unit}));
    if (!forget_entries_naming({spare, unit})) {
        fail(what + ": the playlists do not line up with the model");
        co_return;
    }
    ordered_json const args = {{"fileNo", spare}, {"memUnit", unit}};
    auto const reply = co_await invoke("delete_song", args);
    note(fmt::format("delete_song of the copy #{} of {} -> {}{}", spare, what, reply.ok ? "" : "error ",
                     reply.value));
    if (!reply.ok) fail(fmt::format("deleting the copy #{} of {} answered {}", spare, what, reply.value));
}

// A delete of a run of listed songs, or a title batch over them, cut where the seed says. Each song
// is there or gone as its outcome says, an unknown one either way; a song still there whose entries
// the batch took out before the player left says so; once the player is open again no entry names
// a number its unit does not hold (the check after every step).
asio::awaitable<void> Session::pulled_out_mid_batch()
{
    if (depth_ > 0) co_return;
    auto const unit = any_unit();
    co_await list_songs(unit);
    std::vector<Shown> chosen;
    for (auto const& shown : page_[unit])
        if (shown.id && model_.songs.contains(*shown.id) && present(*shown.id)) chosen.push_back(shown);
    if (chosen.empty()) co_return;
    auto const length = std::min(chosen.size(), 1 + below(6));
    auto const first = below(chosen.size() - length + 1);
    chosen = {chosen.begin() + static_cast<std::ptrdiff_t>(first),
              chosen.begin() + static_cast<std::ptrdiff_t>(first + length)};
    for (auto const& shown : chosen)
        pinned_.insert(*shown.id);

    bool const deleting = chance(0.5);
    auto items = ordered_json::array();
    for (auto const& shown : chosen)
        items.push_back(deleting ? batch_item_of(shown.entry, unit)
                                 : ordered_json::array({shown.entry["file_no"], unit, shown.entry["title"]}));
    auto const [name, args] = deleting
                                  ? std::pair<std::string, ordered_json>{"delete_song", {{"songs", items}}}
                                  : batch_command(chance(0.5), false, items);

    auto const request = kBreakAt[below(kBreakAt.size())];
    auto const sends = below(request == core::kRioFileI ? 400 : 2 * length + 1);
    auto const reaching = chance(0.3) ? test::LeavingPlayer::kAtTheCommit : below(3);
    {
        auto device = c_.context.state.device->try_lock();
        if (!device || !device->is_open()) co_return;
        auto leaving =
            std::make_unique<test::LeavingPlayer>(player_, request, sends, calls_after_leaving_, reaching);
        leaving->set_serial(device->transport().serial());
        device->replace(std::move(leaving));
    }
    // nothing else runs on a link about to break, nor before the player is back
    c_.context.state.device->set_lock_hook({});
    auto const reply = co_await invoke(name, args);
    auto const what = fmt::format("{} of {} on unit {}, pulled out at request 0x{:x} after {} of them", name,
                                  items.dump(), unit, request, sends);
    note(fmt::format("{} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
    player_->on_unplug();
    bus_.unplug_all();
    bus_.plug(sim::rio_listing(), player_);
    co_await reconnect(false);
    c_.context.state.device->set_lock_hook([this] { return let_in(); });
    if (!reply.ok) {
        if (!refused_for_room(reply.value)) fail(fmt::format("{} answered {}", what, reply.value));
        co_return;
    }

    auto const outcomes = ordered_json::parse(reply.value);
    if (outcomes.size() != chosen.size()) {
        fail(fmt::format("{}: {} outcomes for {} songs", what, outcomes.size(), chosen.size()));
        co_return;
    }
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        auto const id = *chosen[i].id;
        auto const result = outcomes[i].value("result", "");
        auto const song = fmt::format("{}: {} answered {}", what, model_.describe(id), outcomes[i].dump());
        bool const there = present(id);
        if (deleting && result == "changed" && there) fail(song + ", and is still there");
        if (result != "changed" && result != "unknown" && !there) fail(song + ", and is gone");
        if (!there) {
            model_.delete_song(id);
            continue;
        }
        if (!deleting) {
            if (result == "unknown") co_await drop_second_copy(id, unit);
            auto const view = test::PlayerView::of(*player_);
            auto const& title = view.by_content(unit, model_.songs.at(id).content)->record.title;
            if (result == "changed" || (result == "unknown" && title == outcomes[i]["new_title"]))
                model_.songs.at(id).title = outcomes[i]["new_title"].get<std::string>();
        }
        // a song kept whose entries a delete took out: its outcome tells it, and the model follows
        for (auto& playlist : model_.playlists) {
            if (std::find(playlist.songs.begin(), playlist.songs.end(), id) == playlist.songs.end() ||
                shows(playlist, id))
                continue;
            if (result == "not_tried" || (!deleting && result != "unknown"))
                fail(fmt::format("{}, and playlist '{}' lost it", song, playlist.name));
            std::erase(playlist.songs, id);
        }
    }
}

}   // namespace sablo::commands::random_session
