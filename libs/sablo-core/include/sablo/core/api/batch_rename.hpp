#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/api/batch_frees.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/text/strip.hpp"

// Cleaning up the titles of many songs in one call: every entry gets an outcome, a failed write
// never ends the batch. The caller holds the device slot for the whole batch.
namespace sablo::core {

// One song of a batch, with the title the caller holds for it.
struct SongEntry {
    std::uint32_t file_no = 0;
    MemUnit mem_unit = 0;
    std::string title{};
    // The title came from a listing read before the batch's hold: the record is read back before
    // the song's write, and a song that is no longer the one listed under that title is left alone.
    // Otherwise the player's record is not read.
    bool listed_earlier = false;

    friend bool operator==(SongEntry const&, SongEntry const&) = default;
};

// The result of one entry.
struct RenameOutcome {
    std::uint32_t file_no = 0;
    MemUnit mem_unit = 0;
    bool success = false;
    std::string original{};
    std::string new_title{};
    std::string error{};   // empty after a write; the skip text for an unchanged entry

    friend bool operator==(RenameOutcome const&, RenameOutcome const&) = default;
};

// (songs needing a change done so far; such songs in all, as a preview counts them; "（跳过）" after
// an entry needing none, which moves no count, else empty). Called on the batch's task between entries.
using BatchProgress = std::function<void(std::uint64_t current, std::uint64_t total, std::string_view text)>;

inline constexpr std::string_view kSlugSkipText = "无需转换";
inline constexpr std::string_view kStripSkipText = "无需去词";
inline constexpr std::string_view kSkippedProgressText = "（跳过）";

// The error text of an item a batch did not try because the application was quitting.
inline constexpr std::string_view kQuitNotTried = "应用正在退出，未执行";

// Asked before each entry: true once the batch is to end there (the application is quitting).
// The entries from there on are not tried; one repeating an entry done answers as that entry did.
using BatchStop = std::function<bool()>;

// The outcome of an entry whose turn came after the player had left the bus: left as it was, with
// the text of a call made with no player.
RenameOutcome not_tried(SongEntry const& entry);
// The outcome of an entry whose turn came after the batch was asked to stop.
RenameOutcome quit_not_tried(SongEntry const& entry);

// The outcome of an entry whose write was under way when the player left the bus: it may hold the
// new title or the old one, so the caller reads the unit again rather than trust either.
RenameOutcome outcome_unknown(SongEntry const& entry, std::string new_title);

// An entry naming a song an earlier entry of the batch already handled takes that entry's outcome,
// without reaching the player: by now its number may name the copy of another song of the batch.
// A title written there is the one the song holds, so the repeat finds nothing to change and says
// so with `skip_text`.
std::optional<RenameOutcome> repeat_of(std::vector<SongEntry> const& entries, std::size_t index,
                                       std::vector<RenameOutcome> const& outcomes,
                                       std::string_view skip_text);

// A batch's renames, each appending its outcome; a rename that stores a new copy frees the old one
// through `frees`.
using BatchRenames = std::function<asio::awaitable<void>(BatchFrees& frees)>;

// Told of each song a batch stored again as a copy under a new number once its old number is
// freed, in the order they went.
using CopyTaken = std::function<void(SongRef old_song, std::uint32_t copy)>;

// Runs `renames` with one BatchFrees, then tells `on_copy` of the copies that took their songs'
// places, also when they end by an exception (which is then rethrown).
asio::awaitable<void> run_batch_renames(BatchRenames renames, CopyTaken on_copy = {});

asio::awaitable<std::vector<RenameOutcome>> batch_to_slug(Transport& transport,
                                                          std::vector<SongEntry> entries,
                                                          BatchProgress on_progress = {},
                                                          CopyTaken on_copy = {}, BatchStop stop = {});

asio::awaitable<std::vector<RenameOutcome>> batch_strip_noise(Transport& transport,
                                                              std::vector<SongEntry> entries,
                                                              text::StripOptions options,
                                                              BatchProgress on_progress = {},
                                                              CopyTaken on_copy = {}, BatchStop stop = {});

}   // namespace sablo::core
