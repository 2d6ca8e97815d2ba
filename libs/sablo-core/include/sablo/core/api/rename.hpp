#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sablo/core/api/batch_frees.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/handshake.hpp"   // WallClock
#include "sablo/core/api/in_place_rewrite.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

// Changing the texts of a song already on the player. The whole song is downloaded and written
// back, in place when the player takes it, else as a new copy that replaces the old file under a
// new number. The caller holds the device slot throughout; `now` replaces the system clock in tests.
// With `batch`, an old copy replaced by a new one is freed with the read of the units its batch
// keeps, instead of a read of its own.
// Each answers the number the song is held under once written: its own, or its new copy's.
namespace sablo::core {

asio::awaitable<std::uint32_t> rename_song_title(Transport& transport, MemUnit mem_unit,
                                                 std::uint32_t file_no, std::string new_title,
                                                 WallClock now = {}, BatchFrees* batch = nullptr);

// What a song's encoding repair did: the title it found (as shown_title gives it), the number the
// song is held under, and whether anything was written.
struct EncodingRepair {
    std::string title{};
    std::uint32_t kept_under = 0;
    bool changed = false;
};

// Writes the record back with its texts as decoded (so in UTF-8) and bit 0 of its flags cleared;
// a record the repair would change nothing in (repair_changes_nothing) is told from its record
// alone, before the song is downloaded, and left as it is.
asio::awaitable<EncodingRepair> repair_song_encoding(Transport& transport, MemUnit mem_unit,
                                                     std::uint32_t file_no, WallClock now = {},
                                                     BatchFrees* batch = nullptr);

// Whether the encoding repair has nothing to change in the raw record: each text would be stored in
// the bytes it has now, and bit 0 is clear or every text is ASCII (which reads the same in any code
// page, so a flag over it changes nothing shown); or a record the repair leaves alone. Any other
// song, whatever its flag says, is changed by a repair.
bool repair_changes_nothing(std::span<std::uint8_t const> raw_record);

// Whether the encoding repair leaves a record alone: a text of it was read from a legacy code page
// as Western and none as Chinese. Its stored bytes are all that is sure of such a text, and writing
// a reading of them back would lose them.
bool repair_leaves_alone(RioFile const& record);

// Writes `new_record` with the downloaded content in place, where the read that found it says
// that can reach no other record, and checks it took; otherwise uploads a new copy, confirms it
// and only then deletes the old file. The song is never left without a copy on the player:
// whatever fails, it stays under the old number or a confirmed new one.
asio::awaitable<std::uint32_t> overwrite_with_fallback(Transport& transport, MemUnit mem_unit,
                                                       std::uint32_t file_no, RioFile new_record,
                                                       FileToRewrite source, WallClock now = {},
                                                       BatchFrees* batch = nullptr);

// The same with `new_record`'s mod_date as given.
asio::awaitable<std::uint32_t> rewrite_with_fallback(Transport& transport, MemUnit mem_unit,
                                                     std::uint32_t file_no, RioFile new_record,
                                                     FileToRewrite source, BatchFrees* batch = nullptr);

// A rename's new copy whose old song could not be freed goes again, once the old one is read back
// under its number, so the failed rename changes nothing on the player; nothing names the copy yet.
// A failure is logged, not thrown: the copy then stays. True when both copies stay.
asio::awaitable<bool> free_new_copy(Transport& transport, MemUnit mem_unit, std::uint32_t old_file_no,
                                    std::uint32_t new_file_no);

// The title as a record field holds and reads back `title`: cut to 64 bytes on a character
// boundary, then decoded like every stored text.
std::string stored_title(std::string_view title);

// Whether a record read back holds `title` in the bytes a write stores for it. Bytes another
// writer left, or a card kept, may decode to the same text: only the bytes tell the write took.
bool holds_title_as_written(std::span<std::uint8_t const> raw, std::string const& title);

// Reads the file's record back from the slot it was rewritten in: true when its title field holds
// the bytes a write stores for `expected_title`, and bit 0 is clear. Throws Device when the slot no
// longer holds the number, or the error of the read.
asio::awaitable<bool> verify_title_updated(Transport& transport, MemUnit mem_unit, std::uint16_t slot,
                                           std::uint32_t file_no, std::string expected_title);

}   // namespace sablo::core
