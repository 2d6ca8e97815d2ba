#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// The player has no directory: the host reads file records slot by slot. Listings scan slots
// 1-3000, the search by number slot 0 as well; both stop after 200 empty slots in a row only once
// the records met account for what the unit's storage figures say is used, so every song stored
// is listed and found.
inline constexpr std::uint16_t kSlotScanLength = 3000;

// The record of one slot; nullopt for an empty slot (file_no 0).
asio::awaitable<std::optional<RioFile>> read_file_record(Transport& transport, MemUnit mem_unit,
                                                         std::uint16_t slot);

// Every occupied slot's record in slot order; any failed read fails the whole listing.
asio::awaitable<std::vector<RioFile>> list_files(Transport& transport, MemUnit mem_unit);

// The songs of a unit the encoding repair is for (needs_encoding_repair) and would change
// (repair_changes_nothing), in slot order, and how many songs the unit holds in all.
struct SongsToRepair {
    std::vector<RioFile> songs{};
    std::size_t songs_on_unit = 0;
};

// Any failed read fails the whole listing.
asio::awaitable<SongsToRepair> songs_needing_repair(Transport& transport, MemUnit mem_unit);

// The 2048 raw bytes of the slot holding `file_no`, as read; nullopt when no slot holds it.
asio::awaitable<std::optional<std::vector<std::uint8_t>>> find_slot_buffer_by_file_no(Transport& transport,
                                                                                      MemUnit mem_unit,
                                                                                      std::uint32_t file_no);

}   // namespace sablo::core
