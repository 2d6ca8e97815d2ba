/*
 * Runs the device's half of the protocol as a state machine. act() takes an accepted control
 * request and sets the mode; receive() reads each bulk OUT by that mode and queues answers, which
 * the host then collects in order. An upload alternates between WritePacket and WriteBlock, moves
 * on to WriteHeader and WriteCommit, and is stored when request kCmd60 arrives. Host mistakes are
 * added to `violations` and do not throw, so a test can check them after the run. Nothing here
 * locks, so callers must hold the player's mutex.
 */
#pragma once
// The simulated player's device side: its units and slots, the transfer under way, the packets it
// has queued for the host, and the faults and modes a test has set.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "sablo/core/api/send_command.hpp"
#include "sablo/core/protocol/byte_order.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/protocol/rio_mem.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::sim {

namespace magic = core::magic;

// Where the player keeps what it reads of a file record and writes of its storage record; its own
// numbers, so that it checks the host's layout instead of sharing it.
inline constexpr std::size_t kFileNoOffset = 0;
inline constexpr std::size_t kSizeOffset = 8;
inline constexpr std::size_t kModDateOffset = 16;
inline constexpr std::size_t kBitsOffset = 20;
inline constexpr std::size_t kTitleOffset = 256;
// This and the next two belong to the storage record, not the file record, which is why 16 and 20
// appear a second time.
inline constexpr std::size_t kTotalOffset = 16;
inline constexpr std::size_t kUsedOffset = 20;
inline constexpr std::size_t kFreeOffset = 24;
// "CRIODATA" carries its block's checksum big-endian after the magic.
inline constexpr std::size_t kChecksumOffset = 8;
// Answers of this player to a block it cannot take; the real player's are not known.
inline constexpr std::string_view kWrongLengthMagic = "SRIOBADL";
inline constexpr std::string_view kWrongChecksumMagic = "SRIOBADC";

using core::read_le32;
using core::write_le32;

// The player's packets have the host's layout: the magic, then zeros.
inline std::vector<std::uint8_t> packet(std::string_view magic)
{
    return core::build_host_packet(magic);
}

// The length must match exactly, so longer data that merely begins with the magic does not count.
// Checking it first also keeps memcmp inside the data.
inline bool has_magic(std::span<std::uint8_t const> data, std::string_view magic)
{
    return data.size() == core::kPacketSize && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
}

inline PacketHead head_of(std::span<std::uint8_t const> bytes)
{
    // Zero-filled, so data shorter than the head ends in zeros, where TraceEntry::magic() stops.
    PacketHead head{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), head.size()), head.begin());
    return head;
}

struct Player::State {
    // The file's number and size live only inside `record` and are read from there each time.
    // `content` may be shorter than that size.
    struct Slot {
        std::vector<std::uint8_t> record;
        std::vector<std::uint8_t> content;
    };
    struct Unit {
        std::uint32_t total = 0;
        // Keeps its length for good: an empty slot is a nullopt, and compaction rotates the slots
        // instead of erasing one.
        std::vector<std::optional<Slot>> slots = std::vector<std::optional<Slot>>(kSlotCount);
    };
    enum class Mode {
        Idle,
        WritePacket,    // expects "CRIODATA" or "CRIOINFO"
        WriteBlock,     // expects the 16384 bytes announced
        WriteHeader,    // expects the 2048-byte header
        WriteCommit,    // expects request kCmd60
        ReadRecord,     // expects the record of the file to send
        Read,           // answers block requests
        DeleteRecord,   // expects the record of the file to delete
    };
    // One answer for one bulk IN; a read takes the whole entry even if it asks for less.
    struct Queued {
        std::vector<std::uint8_t> bytes;
    };
    struct ArmedFault {
        Fault fault;
        // Matching calls left, counting the one that fires: 1 means the next.
        std::size_t remaining;
    };
    struct MagicFault {
        Answer at;
        std::string magic;
        std::size_t remaining;
    };

    std::array<Unit, 2> units;
    std::uint32_t clock = 0;
    Modes modes;
    Mode mode = Mode::Idle;
    core::MemUnit mem_unit = 0;   // of the running transfer
    bool overwrite = false;
    std::uint32_t target = 0;         // file number an overwrite replaces
    std::uint32_t announced = 0;      // checksum of the block that follows
    std::vector<std::uint8_t> data;   // blocks received
    std::vector<std::uint8_t> header;
    std::uint32_t reading = 0;   // file number being sent
    // Taken from the record's size, not from the stored content.
    std::size_t blocks = 0;
    // Doubles as the index of the next block, which starts at blocks_sent * kBlockSize in the
    // content.
    std::size_t blocks_sent = 0;

    std::deque<Queued> in_queue;
    std::vector<ArmedFault> faults;
    std::vector<MagicFault> magic_faults;
    std::array<std::deque<std::optional<std::uint8_t>>, 256> statuses;
    std::deque<TraceEntry> trace;   // at most kTraceLimit, oldest first
    std::vector<std::string> violations;
    std::size_t aborts = 0;

    Unit* unit_at(std::uint8_t index) { return index < units.size() ? &units[index] : nullptr; }
    Unit const* unit_at(std::uint8_t index) const { return index < units.size() ? &units[index] : nullptr; }

    // Number 0 stands for no file and is not searched for; if two files share a number, the lower
    // slot wins. The caller gets the optional itself, so it can empty the slot as well as change
    // the file.
    std::optional<Slot>* find_slot(std::uint8_t index, std::uint32_t file_no)
    {
        auto* u = unit_at(index);
        if (!u || file_no == 0) return nullptr;
        for (auto& slot : u->slots)
            if (slot && read_le32(slot->record, kFileNoOffset) == file_no) return &slot;
        return nullptr;
    }

    std::uint32_t used(std::uint8_t index) const { return used_rounded(index, 0); }

    // What the files of a unit take, each rounded up to a multiple of `unit_bytes` (0: exact).
    std::uint32_t used_rounded(std::uint8_t index, std::uint32_t unit_bytes) const
    {
        auto const* u = unit_at(index);
        if (!u) return 0;
        std::uint64_t sum = 0;
        for (auto const& slot : u->slots) {
            if (!slot) continue;
            // Summed in 64 bits, since a size close to 4 GiB plus the 2048 bytes of the record
            // would wrap in 32.
            auto taken = read_le32(slot->record, kSizeOffset) + std::uint64_t{core::kRioFileSize};
            // With unit_bytes 16384, a 30000-byte file takes 30000 + 2048 = 32048 bytes, which
            // rounds up to 32768.
            if (unit_bytes > 0) taken = (taken + unit_bytes - 1) / unit_bytes * unit_bytes;
            sum += taken;
        }
        // Capped rather than wrapped, so an overfull unit does not look nearly empty.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFF));
    }

    // The faults that fire on this call; the others count it.
    std::vector<Fault> fire(CallKind kind)
    {
        std::vector<Fault> fired;
        for (auto it = faults.begin(); it != faults.end();) {
            // A fault without a kind counts calls of every kind.
            if (!it->fault.kind || *it->fault.kind == kind) {
                // With nth 3 the count goes to 2, 1 and 0, so the third matching call fires it. It
                // is then removed and fires only once. Faults come out in the order they were
                // injected, which decides the one find_fault() picks.
                if (--it->remaining == 0) {
                    fired.push_back(it->fault);
                    it = faults.erase(it);
                    continue;
                }
            }
            ++it;
        }
        return fired;
    }

    void queue(Answer at, std::string_view magic)
    {
        auto bytes = packet(magic);
        for (auto it = magic_faults.begin(); it != magic_faults.end(); ++it) {
            // Only answers of the matching kind are counted. The loop ends at the first fault that
            // hits, so of two faults both set for occurrence 1 the first changes this packet and
            // the second the next one.
            if (it->at == at && --it->remaining == 0) {
                // Built before the erase, which destroys the fault that holds the text.
                bytes = packet(it->magic);
                magic_faults.erase(it);
                break;
            }
        }
        in_queue.push_back({std::move(bytes)});
    }

    void queue_bytes(std::vector<std::uint8_t> bytes) { in_queue.push_back({std::move(bytes)}); }

    void violation(std::string text) { violations.push_back(std::move(text)); }
    void record(TraceEntry const& entry)
    {
        if (trace.size() == kTraceLimit) trace.pop_front();
        trace.push_back(entry);
    }

    // Leaves in_queue alone, because a finished transfer may still have answers the host has to
    // read. Callers that cancel a transfer clear the queue themselves.
    void drop_transfer()
    {
        mode = Mode::Idle;
        data.clear();
        header.clear();
    }

    // Indexes `units` without a range check, so the caller must have checked the unit, as commit()
    // does.
    std::uint32_t allocate_number(std::uint8_t index)
    {
        auto const& u = units[index];
        auto taken = [&](std::uint32_t n) {
            return std::any_of(u.slots.begin(), u.slots.end(),
                               [&](auto const& s) { return s && read_le32(s->record, kFileNoOffset) == n; });
        };
        // Once the script runs out, numbering falls through to highest plus one.
        if (modes.numbers == NumberAllocation::Scripted && !modes.scripted_numbers.empty()) {
            auto const n = modes.scripted_numbers.front();
            modes.scripted_numbers.pop_front();
            return n;
        }
        if (modes.numbers == NumberAllocation::ReuseLowest) {
            // Finds the first gap: with files 1, 2 and 4 it gives 3, where the default below gives
            // 5.
            std::uint32_t n = 1;
            while (taken(n))
                ++n;
            return n;
        }
        std::uint32_t highest = 0;
        for (auto const& s : u.slots)
            if (s) highest = std::max(highest, read_le32(s->record, kFileNoOffset));
        return highest + 1;
    }

    // Stores the finished upload or overwrite. Too little data is noted as a violation but still
    // stored; with never_commit_upload set, a new upload is dropped silently although the host was
    // told all went well.
    void commit()
    {
        auto* u = unit_at(mem_unit);
        auto const size = read_le32(header, kSizeOffset);
        if (data.size() < size)
            violation(fmt::format("commit: {} bytes received for a size of {}", data.size(), size));
        // Blocks arrive whole, so the last one carries padding: 20000 bytes come as two blocks,
        // 32768 bytes, and are cut back to 20000. The min keeps short data from being padded with
        // zeros.
        data.resize(std::min<std::size_t>(data.size(), size));
        Slot stored{header, std::move(data)};
        if (!modes.keep_host_mod_date) write_le32(stored.record, kModDateOffset, clock);
        if (overwrite) {
            auto* slot = find_slot(mem_unit, target);
            if (!slot) {
                violation(fmt::format("commit: file {} vanished during its overwrite", target));
            } else {
                // The file keeps its number whatever the host's header says.
                write_le32(stored.record, kFileNoOffset, target);
                // Must run before the move below, since it copies the title out of the record
                // about to be replaced.
                if (modes.overwrite_ignores_title[mem_unit])
                    std::copy_n((*slot)->record.begin() + kTitleOffset, core::kRioTextFieldSize,
                                stored.record.begin() + kTitleOffset);
                **slot = std::move(stored);
            }
        } else if (!modes.never_commit_upload && u) {
            write_le32(stored.record, kFileNoOffset, allocate_number(mem_unit));
            // The search starts at slot 1, so an upload does not land in slot 0; only seeding puts
            // a file there.
            auto const free_slot =
                std::find_if(u->slots.begin() + 1, u->slots.end(), [](auto const& s) { return !s; });
            if (free_slot == u->slots.end())
                violation("commit: no free slot");
            else
                *free_slot = std::move(stored);
        }
        // Back to Idle, so a second kCmd60 stores nothing. It also empties `data`, which may have
        // been moved from.
        drop_transfer();
    }

    // Acts on a request that was answered with status 0x01; returns false to refuse it instead.
    bool act(core::ControlSetup setup)
    {
        auto const target_unit = static_cast<core::MemUnit>(setup.value);
        switch (setup.request) {
            case core::kCmd60:
                end_write();
                return true;
            case core::kCmd61:
            case core::kCmd65:
                return true;
            case core::kCmd63:
                queue_handshake_packets();
                return true;
            case core::kRioSetTime:
                set_clock(setup.value, setup.index);
                return true;
            case core::kRioMemI:
                send_storage_record(target_unit);
                return true;
            case core::kRioFileI:
                // Here setup.index is a slot position; for the overwrite request it is the low
                // half of a file number.
                send_file_record(target_unit, setup.index);
                return true;
            case core::kOpRioWrite:
                return start_upload(target_unit);
            case core::kOpRioOvwrt:
                return start_overwrite(target_unit, setup.index);
            case core::kOpRioRead:
                start_download(target_unit);
                return true;
            case core::kOpRioDel:
                start_delete(target_unit);
                return true;
            default:
                return false;
        }
    }

    // Outside a write the request does nothing; after a write's header it stores the file.
    void end_write()
    {
        if (mode == Mode::WriteCommit) commit();
    }

    // The two packets that follow each handshake round; nothing in them is known.
    void queue_handshake_packets()
    {
        queue_bytes(std::vector<std::uint8_t>(core::kPacketSize, 0));
        queue_bytes(std::vector<std::uint8_t>(core::kPacketSize, 0));
    }

    // Widened before the shift so that the high half is kept: 0x1234 and 0x5678 give 0x12345678.
    void set_clock(std::uint16_t high, std::uint16_t low) { clock = std::uint32_t{high} << 16 | low; }

    // An absent unit answers an all-zero record.
    void send_storage_record(core::MemUnit target_unit)
    {
        std::vector<std::uint8_t> record(core::kRioMemSize, 0);
        if (auto const* u = unit_at(target_unit); u && u->total > 0) {
            auto const in_use = used_rounded(target_unit, modes.used_rounded_to);
            write_le32(record, kTotalOffset, u->total);
            write_le32(record, kUsedOffset, in_use);
            // Rounding can push the used bytes past the total, and the unsigned subtraction would
            // then wrap to a huge free space; 0 is reported instead.
            write_le32(record, kFreeOffset, u->total > in_use ? u->total - in_use : 0);
        }
        queue_bytes(std::move(record));
    }

    // An empty slot, or one past the end, answers an all-zero record.
    void send_file_record(core::MemUnit target_unit, std::uint16_t slot)
    {
        auto const* u = unit_at(target_unit);
        if (u && slot < u->slots.size() && u->slots[slot])
            queue_bytes(u->slots[slot]->record);
        else
            queue_bytes(std::vector<std::uint8_t>(core::kRioFileSize, 0));
    }

    bool start_upload(core::MemUnit target_unit)
    {
        auto const* u = unit_at(target_unit);
        // Refused before start_write() runs, so a transfer already under way is left as it was.
        if (!u || u->total == 0) return false;
        start_write(target_unit, false, 0);
        return true;
    }

    // The request carries only the low 16 bits of the number to replace.
    bool start_overwrite(core::MemUnit target_unit, std::uint16_t number_low_bits)
    {
        auto const* u = unit_at(target_unit);
        if (!u || u->total == 0) return false;
        std::uint32_t number = 0;
        // Numbers 5 and 65541 both have the low bits 5; the file in the lower slot is the one
        // replaced.
        for (auto const& s : u->slots)
            if (s && (read_le32(s->record, kFileNoOffset) & 0xFFFF) == number_low_bits) {
                number = read_le32(s->record, kFileNoOffset);
                break;
            }
        if (number == 0) return false;
        start_write(target_unit, true, number);
        return true;
    }

    void start_write(core::MemUnit target_unit, bool replaces, std::uint32_t number)
    {
        // Comes first because it sets the mode to Idle, which would undo the assignment below.
        drop_transfer();
        mode = Mode::WritePacket;
        mem_unit = target_unit;
        overwrite = replaces;
        target = number;
        // Both packets are queued at once, so the host reads the acceptance and the go-ahead
        // without sending anything in between.
        queue(Answer::WriteAccepted, magic::kAccepted);
        queue(Answer::WriteReady, magic::kData);
    }

    // The unit is not checked here: one that does not exist shows up later, when the file record
    // arrives and is answered with kNoSuchFile.
    void start_download(core::MemUnit target_unit)
    {
        drop_transfer();
        mode = Mode::ReadRecord;
        mem_unit = target_unit;
        queue(Answer::ReadAccepted, magic::kData);
    }

    void start_delete(core::MemUnit target_unit)
    {
        drop_transfer();
        mode = Mode::DeleteRecord;
        mem_unit = target_unit;
        queue(Answer::DeleteStarted, magic::kDeleteStarted);
    }

    void send_block()
    {
        auto const* slot = find_slot(mem_unit, reading);
        std::vector<std::uint8_t> block(core::kBlockSize, 0);
        if (slot) {
            auto const& content = (*slot)->content;
            auto const offset = blocks_sent * core::kBlockSize;
            // For 20000 bytes of content, the second block starts at 16384, copies 3616 bytes and
            // leaves 12768 zeros. Past the end of the content the block is all zeros.
            if (offset < content.size())
                std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset),
                            std::min(core::kBlockSize, content.size() - offset), block.begin());
        }
        // The min lets the mode shorten a block but not lengthen it.
        if (modes.short_block) block.resize(std::min(core::kBlockSize, *modes.short_block));
        queue(Answer::BlockHeader, magic::kData);
        queue_bytes(std::move(block));
        ++blocks_sent;
    }

    // Bulk OUT data, read by what the running transfer expects next.
    void receive(std::span<std::uint8_t const> bytes)
    {
        switch (mode) {
            case Mode::Idle:
                violation(fmt::format("OUT of {} bytes outside a transfer", bytes.size()));
                return;
            case Mode::WritePacket:
                receive_write_packet(bytes);
                return;
            case Mode::WriteBlock:
                receive_block(bytes);
                return;
            case Mode::WriteHeader:
                receive_header(bytes);
                return;
            case Mode::WriteCommit:
                // Noted only: the mode stays, so kCmd60 can still store the file.
                violation(fmt::format("write: OUT of {} bytes after the header", bytes.size()));
                return;
            case Mode::ReadRecord:
                receive_download_record(bytes);
                return;
            case Mode::Read:
                receive_block_request(bytes);
                return;
            case Mode::DeleteRecord:
                receive_delete_record(bytes);
                return;
        }
    }

    // "CRIODATA" announces a block and its checksum; "CRIOINFO" the closing header.
    void receive_write_packet(std::span<std::uint8_t const> bytes)
    {
        if (has_magic(bytes, magic::kBlockFollows)) {
            // Big-endian, unlike the record fields: bytes 12 34 56 78 in hex give 0x12345678. The
            // bytes are widened first so the shifts work on unsigned 32-bit values.
            announced = std::uint32_t{bytes[kChecksumOffset]} << 24 |
                        std::uint32_t{bytes[kChecksumOffset + 1]} << 16 |
                        std::uint32_t{bytes[kChecksumOffset + 2]} << 8 | bytes[kChecksumOffset + 3];
            mode = Mode::WriteBlock;
        } else if (has_magic(bytes, magic::kHeaderFollows)) {
            mode = Mode::WriteHeader;
        } else {
            // The mode stays WritePacket, so the upload goes on with the next valid packet.
            violation(fmt::format("write: unexpected OUT of {} bytes", bytes.size()));
        }
    }

    void receive_block(std::span<std::uint8_t const> bytes)
    {
        // Set before the checks, so a rejected block also needs a new "CRIODATA" before it can be
        // sent again. A rejected block adds nothing to `data`.
        mode = Mode::WritePacket;
        if (bytes.size() != core::kBlockSize) {
            violation(fmt::format("write: block of {} bytes", bytes.size()));
            queue(Answer::BlockAck, kWrongLengthMagic);
        } else if (core::block_checksum(bytes) != announced) {
            // The offset is where the block would have gone: 0 for the first, 16384 for the
            // second.
            violation(fmt::format("write: checksum mismatch at offset {}", data.size()));
            queue(Answer::BlockAck, kWrongChecksumMagic);
        } else {
            data.insert(data.end(), bytes.begin(), bytes.end());
            queue(Answer::BlockAck, magic::kData);
        }
    }

    void receive_header(std::span<std::uint8_t const> bytes)
    {
        if (bytes.size() != core::kRioFileSize) {
            // No answer is queued and the mode stays, so the host finds nothing to read but may
            // send the header again.
            violation(fmt::format("write: header of {} bytes", bytes.size()));
            return;
        }
        header.assign(bytes.begin(), bytes.end());
        mode = Mode::WriteCommit;
        queue(Answer::HeaderAck, magic::kData);
    }

    // The record names the file to send by its number.
    void receive_download_record(std::span<std::uint8_t const> bytes)
    {
        if (bytes.size() != core::kRioFileSize) {
            violation(fmt::format("read: record of {} bytes", bytes.size()));
            return;
        }
        reading = read_le32(bytes, kFileNoOffset);
        auto const* slot = find_slot(mem_unit, reading);
        // The host learns of a missing file only now, as the request itself named just the unit.
        if (!slot) {
            queue(Answer::ReadRecord, magic::kNoSuchFile);
            mode = Mode::Idle;
            return;
        }
        queue(Answer::ReadRecord, magic::kData);
        // Rounds up: 20000 bytes give (20000 + 16383) / 16384 = 2 blocks, and an empty file gives
        // 0, so its first request already ends the download.
        blocks =
            (std::size_t{read_le32((*slot)->record, kSizeOffset)} + core::kBlockSize - 1) / core::kBlockSize;
        blocks_sent = 0;
        mode = Mode::Read;
    }

    // Each "CRIODATA" asks for the next block; the one after the last ends the download.
    void receive_block_request(std::span<std::uint8_t const> bytes)
    {
        if (!has_magic(bytes, magic::kBlockFollows)) {
            violation(fmt::format("read: unexpected OUT of {} bytes", bytes.size()));
            return;
        }
        // Ends the download early after the given number of blocks. The last condition leaves a
        // full download to the branch below, where done_after_last_block decides.
        if (modes.early_done_after && blocks_sent == *modes.early_done_after && blocks_sent < blocks) {
            queue(Answer::BlockHeader, magic::kDone);
            mode = Mode::Idle;
        } else if (blocks_sent < blocks) {
            send_block();
        } else {
            // With the mode off, the host gets no closing packet and an IN at this point finds the
            // queue empty.
            if (modes.done_after_last_block) queue(Answer::BlockHeader, magic::kDone);
            mode = Mode::Idle;
        }
    }

    // The record names the file to delete by its number.
    void receive_delete_record(std::span<std::uint8_t const> bytes)
    {
        if (bytes.size() != core::kRioFileSize) {
            violation(fmt::format("delete: record of {} bytes", bytes.size()));
            return;
        }
        auto* slot = find_slot(mem_unit, read_le32(bytes, kFileNoOffset));
        // Set before the result is known, so the transfer is over whether or not the file exists.
        mode = Mode::Idle;
        if (!slot) {
            queue(Answer::DeleteDone,
                  modes.delete_missing_confirms ? magic::kDeleteDone : magic::kNoSuchFile);
            return;
        }
        // Empties the slot in place; unless compaction follows, the other files keep their
        // positions.
        slot->reset();
        if (modes.compact_on_delete) {
            auto& slots = units[mem_unit].slots;
            auto const hole = slot - slots.data();
            // Moves the hole to the end: slots a, b, empty, d, e become a, b, d, e, empty. Later
            // files keep their numbers but sit one slot lower, so slot positions the host read
            // earlier no longer fit.
            std::rotate(slots.begin() + hole, slots.begin() + hole + 1, slots.end());
        }
        queue(Answer::DeleteDone, magic::kDeleteDone);
    }
};

}   // namespace sablo::sim
