#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "sablo/core/api/progress.hpp"
#include "sablo/core/api/unit_slots.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// The spans must stay valid until the returned awaitable completes; co_await it at once.
// `header_buffer`, when given, is a 2048-byte record kept from the player: the bytes that RioFile
// does not model keep its values. Neither write checks the free space (check_free_space does).
// Any failure sends the abort packet, then throws the step's error.

// Stores a new file and returns the number the player gave it. The unit's slots are read before
// the write, so that afterwards only the slots found empty need reading again.
asio::awaitable<std::uint32_t> upload_file(
    Transport& transport, MemUnit mem_unit, std::span<std::uint8_t const> content, RioFile header,
    std::optional<std::span<std::uint8_t const>> header_buffer = std::nullopt,
    ProgressCallback on_progress = {});

// The same upload for a caller that read the unit's slots under its present hold of the device
// slot, to look at them before anything is written: they are not read again.
asio::awaitable<std::uint32_t> upload_file(Transport& transport, MemUnit mem_unit, UnitSlots const& before,
                                           std::span<std::uint8_t const> content, RioFile header,
                                           ProgressCallback on_progress = {});

// Rewrites an existing file in place. Its number must fit the request's 16-bit index.
asio::awaitable<void> overwrite_file(
    Transport& transport, MemUnit mem_unit, std::uint32_t file_no, std::span<std::uint8_t const> content,
    RioFile header, std::optional<std::span<std::uint8_t const>> header_buffer = std::nullopt);

// Rewrites an existing file in place with `record` (2048 bytes) sent exactly as given, flags
// included: how a record a rewrite changed in part is put back as it was.
asio::awaitable<void> restore_file(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                   std::span<std::uint8_t const> content,
                                   std::span<std::uint8_t const> record);

// The number of the file just written: the first record of matching size and type in a slot that
// `before` found empty, under a number the unit did not hold before. Never a record that was
// already there, as a player that stored nothing would otherwise answer another file's number.
// Throws Device when there is none.
asio::awaitable<std::uint32_t> find_uploaded_file_no(Transport& transport, MemUnit mem_unit, RioFile expected,
                                                     UnitSlots const& before);

}   // namespace sablo::core
