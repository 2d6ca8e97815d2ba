#include "sablo/sim/player.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "sablo/core/api/command.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/protocol/rio_mem.hpp"

namespace sablo::sim {
namespace {

namespace magic = core::magic;

constexpr std::size_t kTitleOffset = 256;
// Answers of this player to a block it cannot take; the real player's are not known.
constexpr std::string_view kWrongLengthMagic = "SRIOBADL";
constexpr std::string_view kWrongChecksumMagic = "SRIOBADC";

std::uint32_t read_le32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

void write_le32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> packet(std::string_view magic)
{
    std::vector<std::uint8_t> bytes(core::kPacketSize, 0);
    std::memcpy(bytes.data(), magic.data(), std::min(magic.size(), std::size_t{8}));
    return bytes;
}

bool has_magic(std::span<std::uint8_t const> data, std::string_view magic)
{
    return data.size() == core::kPacketSize && std::memcmp(data.data(), magic.data(), magic.size()) == 0;
}

std::vector<std::uint8_t> head_of(std::span<std::uint8_t const> bytes)
{
    return {bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), std::size_t{8}))};
}

}   // namespace

std::string TraceEntry::label() const
{
    switch (kind) {
        case CallKind::ControlIn:
            return fmt::format("C{:02X}", setup.request);
        case CallKind::ControlOut:
            return fmt::format("CO{:02X}", setup.request);
        case CallKind::BulkOut:
            return fmt::format("OUT{}", length);
        case CallKind::BulkIn:
            return fmt::format("IN{}", length);
        case CallKind::Reset:
            return "RESET";
    }
    return "?";
}

std::string TraceEntry::magic() const
{
    auto const end = std::find(head.begin(), head.end(), std::uint8_t{0});
    return {head.begin(), end};
}

std::uint32_t StoredFile::file_no() const
{
    return read_le32(record, 0);
}

std::uint32_t StoredFile::size() const
{
    return read_le32(record, 8);
}

struct Player::State {
    struct Slot {
        std::vector<std::uint8_t> record;
        std::vector<std::uint8_t> content;
    };
    struct Unit {
        std::uint32_t total = 0;
        std::vector<std::optional<Slot>> slots = std::vector<std::optional<Slot>>(kSlotCount);
    };
    enum class Mode {
        Idle,
        WritePacket,    // expects "CRIODATA" or "CRIOINFO"
        WriteBlock,     // expects the 16384 bytes announced
        WriteHeader,    // expects the 2048-byte header
        WriteCommit,    // expects request 0x60
        ReadRecord,     // expects the record of the file to send
        Read,           // answers block requests
        DeleteRecord,   // expects the record of the file to delete
    };
    struct Queued {
        std::vector<std::uint8_t> bytes;
    };
    struct ArmedFault {
        Fault fault;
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
    std::size_t blocks = 0;
    std::size_t blocks_sent = 0;

    std::deque<Queued> in_queue;
    std::vector<ArmedFault> faults;
    std::vector<MagicFault> magic_faults;
    std::array<std::deque<std::optional<std::uint8_t>>, 256> statuses;
    std::vector<TraceEntry> trace;
    std::vector<std::string> violations;
    std::size_t aborts = 0;

    Unit* unit_at(std::uint8_t index) { return index < units.size() ? &units[index] : nullptr; }
    Unit const* unit_at(std::uint8_t index) const { return index < units.size() ? &units[index] : nullptr; }

    std::optional<Slot>* find_slot(std::uint8_t index, std::uint32_t file_no)
    {
        auto* u = unit_at(index);
        if (!u || file_no == 0) return nullptr;
        for (auto& slot : u->slots)
            if (slot && read_le32(slot->record, 0) == file_no) return &slot;
        return nullptr;
    }

    std::uint32_t used(std::uint8_t index) const
    {
        auto const* u = unit_at(index);
        if (!u) return 0;
        std::uint64_t sum = 0;
        for (auto const& slot : u->slots)
            if (slot) sum += read_le32(slot->record, 8) + std::uint64_t{core::kRioFileSize};
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFF));
    }

    // The faults that fire on this call; the others count it.
    std::vector<Fault> fire(CallKind kind)
    {
        std::vector<Fault> fired;
        for (auto it = faults.begin(); it != faults.end();) {
            if (!it->fault.kind || *it->fault.kind == kind) {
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
            if (it->at == at && --it->remaining == 0) {
                bytes = packet(it->magic);
                magic_faults.erase(it);
                break;
            }
        }
        in_queue.push_back({std::move(bytes)});
    }

    void queue_bytes(std::vector<std::uint8_t> bytes) { in_queue.push_back({std::move(bytes)}); }

    void violation(std::string text) { violations.push_back(std::move(text)); }

    void drop_transfer()
    {
        mode = Mode::Idle;
        data.clear();
        header.clear();
    }

    std::uint32_t allocate_number(std::uint8_t index)
    {
        auto const& u = units[index];
        auto taken = [&](std::uint32_t n) {
            return std::any_of(u.slots.begin(), u.slots.end(),
                               [&](auto const& s) { return s && read_le32(s->record, 0) == n; });
        };
        if (modes.numbers == NumberAllocation::Scripted && !modes.scripted_numbers.empty()) {
            auto const n = modes.scripted_numbers.front();
            modes.scripted_numbers.pop_front();
            return n;
        }
        if (modes.numbers == NumberAllocation::ReuseLowest) {
            std::uint32_t n = 1;
            while (taken(n))
                ++n;
            return n;
        }
        std::uint32_t highest = 0;
        for (auto const& s : u.slots)
            if (s) highest = std::max(highest, read_le32(s->record, 0));
        return highest + 1;
    }

    void commit()
    {
        auto* u = unit_at(mem_unit);
        auto const size = read_le32(header, 8);
        if (data.size() < size)
            violation(fmt::format("commit: {} bytes received for a size of {}", data.size(), size));
        data.resize(std::min<std::size_t>(data.size(), size));
        Slot stored{header, std::move(data)};
        if (!modes.keep_host_mod_date) write_le32(stored.record, 16, clock);
        if (overwrite) {
            auto* slot = find_slot(mem_unit, target);
            if (!slot) {
                violation(fmt::format("commit: file {} vanished during its overwrite", target));
            } else {
                write_le32(stored.record, 0, target);
                if (modes.overwrite_ignores_title[mem_unit])
                    std::copy_n((*slot)->record.begin() + kTitleOffset, core::kRioTextFieldSize,
                                stored.record.begin() + kTitleOffset);
                **slot = std::move(stored);
            }
        } else if (!modes.never_commit_upload && u) {
            write_le32(stored.record, 0, allocate_number(mem_unit));
            auto const free_slot =
                std::find_if(u->slots.begin() + 1, u->slots.end(), [](auto const& s) { return !s; });
            if (free_slot == u->slots.end())
                violation("commit: no free slot");
            else
                *free_slot = std::move(stored);
        }
        drop_transfer();
    }

    // Acts on a request that was answered with status 0x01; returns false to refuse it instead.
    bool act(core::ControlSetup setup)
    {
        switch (setup.request) {
            case core::kCmd60:
                if (mode == Mode::WriteCommit) commit();
                return true;
            case core::kCmd61:
            case core::kCmd65:
                return true;
            case core::kCmd63:
                queue_bytes(std::vector<std::uint8_t>(core::kPacketSize, 0));
                queue_bytes(std::vector<std::uint8_t>(core::kPacketSize, 0));
                return true;
            case core::kRioSetTime:
                clock = std::uint32_t{setup.value} << 16 | setup.index;
                return true;
            case core::kRioMemI: {
                std::vector<std::uint8_t> record(core::kRioMemSize, 0);
                if (auto const* u = unit_at(static_cast<std::uint8_t>(setup.value)); u && u->total > 0) {
                    auto const in_use = used(static_cast<std::uint8_t>(setup.value));
                    write_le32(record, 16, u->total);
                    write_le32(record, 20, in_use);
                    write_le32(record, 24, u->total > in_use ? u->total - in_use : 0);
                }
                queue_bytes(std::move(record));
                return true;
            }
            case core::kRioFileI: {
                auto const* u = unit_at(static_cast<std::uint8_t>(setup.value));
                if (u && setup.index < u->slots.size() && u->slots[setup.index])
                    queue_bytes(u->slots[setup.index]->record);
                else
                    queue_bytes(std::vector<std::uint8_t>(core::kRioFileSize, 0));
                return true;
            }
            case core::kOpRioWrite:
            case core::kOpRioOvwrt: {
                auto const index = static_cast<std::uint8_t>(setup.value);
                auto const* u = unit_at(index);
                if (!u || u->total == 0) return false;
                std::uint32_t number = 0;
                if (setup.request == core::kOpRioOvwrt) {
                    // The request carries only 16 bits of the number.
                    for (auto const& s : u->slots)
                        if (s && (read_le32(s->record, 0) & 0xFFFF) == setup.index) {
                            number = read_le32(s->record, 0);
                            break;
                        }
                    if (number == 0) return false;
                }
                drop_transfer();
                mode = Mode::WritePacket;
                mem_unit = index;
                overwrite = setup.request == core::kOpRioOvwrt;
                target = number;
                queue(Answer::WriteAccepted, magic::kAccepted);
                queue(Answer::WriteReady, magic::kData);
                return true;
            }
            case core::kOpRioRead:
                drop_transfer();
                mode = Mode::ReadRecord;
                mem_unit = static_cast<std::uint8_t>(setup.value);
                queue(Answer::ReadAccepted, magic::kData);
                return true;
            case core::kOpRioDel:
                drop_transfer();
                mode = Mode::DeleteRecord;
                mem_unit = static_cast<std::uint8_t>(setup.value);
                queue(Answer::DeleteStarted, magic::kDeleteStarted);
                return true;
            default:
                return false;
        }
    }

    void send_block()
    {
        auto const* slot = find_slot(mem_unit, reading);
        std::vector<std::uint8_t> block(core::kBlockSize, 0);
        if (slot) {
            auto const& content = (*slot)->content;
            auto const offset = blocks_sent * core::kBlockSize;
            if (offset < content.size())
                std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset),
                            std::min(core::kBlockSize, content.size() - offset), block.begin());
        }
        if (modes.short_block) block.resize(std::min(core::kBlockSize, *modes.short_block));
        queue(Answer::BlockHeader, magic::kData);
        queue_bytes(std::move(block));
        ++blocks_sent;
    }

    void receive(std::span<std::uint8_t const> bytes)
    {
        switch (mode) {
            case Mode::Idle:
                violation(fmt::format("OUT of {} bytes outside a transfer", bytes.size()));
                return;
            case Mode::WritePacket:
                if (has_magic(bytes, magic::kBlockFollows)) {
                    announced = std::uint32_t{bytes[8]} << 24 | std::uint32_t{bytes[9]} << 16 |
                                std::uint32_t{bytes[10]} << 8 | bytes[11];
                    mode = Mode::WriteBlock;
                } else if (has_magic(bytes, magic::kHeaderFollows)) {
                    mode = Mode::WriteHeader;
                } else {
                    violation(fmt::format("write: unexpected OUT of {} bytes", bytes.size()));
                }
                return;
            case Mode::WriteBlock:
                mode = Mode::WritePacket;
                if (bytes.size() != core::kBlockSize) {
                    violation(fmt::format("write: block of {} bytes", bytes.size()));
                    queue(Answer::BlockAck, kWrongLengthMagic);
                } else if (core::block_checksum(bytes) != announced) {
                    violation(fmt::format("write: checksum mismatch at offset {}", data.size()));
                    queue(Answer::BlockAck, kWrongChecksumMagic);
                } else {
                    data.insert(data.end(), bytes.begin(), bytes.end());
                    queue(Answer::BlockAck, magic::kData);
                }
                return;
            case Mode::WriteHeader:
                if (bytes.size() != core::kRioFileSize) {
                    violation(fmt::format("write: header of {} bytes", bytes.size()));
                    return;
                }
                header.assign(bytes.begin(), bytes.end());
                mode = Mode::WriteCommit;
                queue(Answer::HeaderAck, magic::kData);
                return;
            case Mode::WriteCommit:
                violation(fmt::format("write: OUT of {} bytes after the header", bytes.size()));
                return;
            case Mode::ReadRecord: {
                if (bytes.size() != core::kRioFileSize) {
                    violation(fmt::format("read: record of {} bytes", bytes.size()));
                    return;
                }
                reading = read_le32(bytes, 0);
                auto const* slot = find_slot(mem_unit, reading);
                if (!slot) {
                    queue(Answer::ReadRecord, magic::kNoSuchFile);
                    mode = Mode::Idle;
                    return;
                }
                queue(Answer::ReadRecord, magic::kData);
                blocks =
                    (std::size_t{read_le32((*slot)->record, 8)} + core::kBlockSize - 1) / core::kBlockSize;
                blocks_sent = 0;
                mode = Mode::Read;
                return;
            }
            case Mode::Read:
                if (!has_magic(bytes, magic::kBlockFollows)) {
                    violation(fmt::format("read: unexpected OUT of {} bytes", bytes.size()));
                    return;
                }
                if (modes.early_done_after && blocks_sent == *modes.early_done_after &&
                    blocks_sent < blocks) {
                    queue(Answer::BlockHeader, magic::kDone);
                    mode = Mode::Idle;
                } else if (blocks_sent < blocks) {
                    send_block();
                } else {
                    if (modes.done_after_last_block) queue(Answer::BlockHeader, magic::kDone);
                    mode = Mode::Idle;
                }
                return;
            case Mode::DeleteRecord: {
                if (bytes.size() != core::kRioFileSize) {
                    violation(fmt::format("delete: record of {} bytes", bytes.size()));
                    return;
                }
                auto* slot = find_slot(mem_unit, read_le32(bytes, 0));
                mode = Mode::Idle;
                if (!slot) {
                    queue(Answer::DeleteDone,
                          modes.delete_missing_confirms ? magic::kDeleteDone : magic::kNoSuchFile);
                    return;
                }
                slot->reset();
                if (modes.compact_on_delete) {
                    auto& slots = units[mem_unit].slots;
                    auto const hole = slot - slots.data();
                    std::rotate(slots.begin() + hole, slots.begin() + hole + 1, slots.end());
                }
                queue(Answer::DeleteDone, magic::kDeleteDone);
                return;
            }
        }
    }
};

Player::Player(std::uint32_t internal_total, std::uint32_t sd_total) : state_(std::make_unique<State>())
{
    state_->units[0].total = internal_total;
    state_->units[1].total = sd_total;
}

namespace {

// The first of the faults fired for this call that has the given effect, if any.
Fault const* find_fault(std::vector<Fault> const& fired, Fault::Effect effect)
{
    for (auto const& f : fired)
        if (f.effect == effect) return &f;
    return nullptr;
}

}   // namespace

Player::~Player() = default;

std::vector<std::uint8_t> Player::on_control_in(core::ControlSetup setup)
{
    std::lock_guard hold(mutex_);
    auto& s = *state_;
    TraceEntry entry{CallKind::ControlIn, setup, 0, setup.length, 0, {}, false};
    auto const fired = s.fire(CallKind::ControlIn);
    auto const fault_of = [&](Fault::Effect effect) { return find_fault(fired, effect); };
    if (fault_of(Fault::Effect::TransportError)) {
        entry.failed = true;
        s.trace.push_back(std::move(entry));
        throw TransportFault("simulated control failure");
    }
    std::optional<std::uint8_t> status = std::uint8_t{0x01};
    if (auto const* f = fault_of(Fault::Effect::Status)) {
        status = f->status;
    } else if (auto& script = s.statuses[setup.request]; !script.empty()) {
        status = script.front();
        script.pop_front();
    }
    if (status == std::uint8_t{0x01} && !s.act(setup)) status = 0x00;
    std::vector<std::uint8_t> reply;
    if (status) {
        reply.assign(core::kControlReplyLength, 0);
        reply[0] = *status;
    }
    if (auto const* f = fault_of(Fault::Effect::Truncate); f && reply.size() > f->length)
        reply.resize(f->length);
    if (reply.size() > setup.length) reply.resize(setup.length);
    entry.answered = reply.size();
    entry.head = head_of(reply);
    s.trace.push_back(std::move(entry));
    return reply;
}

void Player::on_control_out(core::ControlSetup setup, std::span<std::uint8_t const> data)
{
    std::lock_guard hold(mutex_);
    auto& s = *state_;
    TraceEntry entry{CallKind::ControlOut, setup, 0, data.size(), 0, head_of(data), false};
    auto const fired = s.fire(CallKind::ControlOut);
    auto const fails = std::any_of(fired.begin(), fired.end(),
                                   [](auto const& f) { return f.effect == Fault::Effect::TransportError; });
    entry.failed = fails;
    s.trace.push_back(std::move(entry));
    if (fails) throw TransportFault("simulated control failure");
}

void Player::on_bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data)
{
    std::lock_guard hold(mutex_);
    auto& s = *state_;
    TraceEntry entry{CallKind::BulkOut, {}, endpoint, data.size(), 0, head_of(data), false};
    auto const fired = s.fire(CallKind::BulkOut);
    if (std::any_of(fired.begin(), fired.end(),
                    [](auto const& f) { return f.effect == Fault::Effect::TransportError; })) {
        entry.failed = true;
        s.trace.push_back(std::move(entry));
        throw TransportFault("simulated transfer failure");
    }
    s.trace.push_back(std::move(entry));
    if (has_magic(data, magic::kAbort)) {
        ++s.aborts;
        s.drop_transfer();
        s.in_queue.clear();
        return;
    }
    s.receive(data);
}

std::vector<std::uint8_t> Player::on_bulk_in(std::uint8_t endpoint, std::size_t length)
{
    std::lock_guard hold(mutex_);
    auto& s = *state_;
    TraceEntry entry{CallKind::BulkIn, {}, endpoint, length, 0, {}, false};
    auto const fired = s.fire(CallKind::BulkIn);
    auto const fault_of = [&](Fault::Effect effect) { return find_fault(fired, effect); };
    if (fault_of(Fault::Effect::TransportError)) {
        entry.failed = true;
        s.trace.push_back(std::move(entry));
        throw TransportFault("simulated transfer failure");
    }
    if (s.in_queue.empty()) {
        entry.failed = true;
        s.trace.push_back(std::move(entry));
        s.violation(fmt::format("IN of {} bytes with nothing queued", length));
        throw TransportFault("nothing queued: the host waits for a packet the player never sends");
    }
    auto bytes = std::move(s.in_queue.front().bytes);
    s.in_queue.pop_front();
    if (auto const* f = fault_of(Fault::Effect::Magic)) {
        if (bytes.size() < 8) bytes.resize(8, 0);
        std::fill_n(bytes.begin(), 8, std::uint8_t{0});
        std::memcpy(bytes.data(), f->magic.data(), std::min(f->magic.size(), std::size_t{8}));
    }
    if (auto const* f = fault_of(Fault::Effect::Truncate); f && bytes.size() > f->length)
        bytes.resize(f->length);
    if (bytes.size() > length) bytes.resize(length);
    entry.answered = bytes.size();
    entry.head = head_of(bytes);
    s.trace.push_back(std::move(entry));
    return bytes;
}

void Player::on_reset()
{
    std::lock_guard hold(mutex_);
    auto& s = *state_;
    TraceEntry entry{CallKind::Reset, {}, 0, 0, 0, {}, false};
    auto const fired = s.fire(CallKind::Reset);
    entry.failed = std::any_of(fired.begin(), fired.end(),
                               [](auto const& f) { return f.effect == Fault::Effect::TransportError; });
    s.trace.push_back(entry);
    if (entry.failed) throw TransportFault("simulated reset failure");
}

std::size_t Player::pending_in() const
{
    std::lock_guard hold(mutex_);
    return state_->in_queue.size();
}

void Player::set_total(core::MemUnit mem_unit, std::uint32_t total)
{
    std::lock_guard hold(mutex_);
    if (auto* u = state_->unit_at(mem_unit)) u->total = total;
}

void Player::set_clock(std::uint32_t seconds)
{
    std::lock_guard hold(mutex_);
    state_->clock = seconds;
}

void Player::set_modes(Modes modes)
{
    std::lock_guard hold(mutex_);
    state_->modes = std::move(modes);
}

Modes Player::modes() const
{
    std::lock_guard hold(mutex_);
    return state_->modes;
}

void Player::seed(core::MemUnit mem_unit, SeedFile const& file)
{
    core::RioFile record;
    record.file_no = file.file_no;
    record.type = file.type;
    record.name = file.name;
    record.title = file.title;
    record.artist = file.artist;
    record.album = file.album;
    record.mod_date = file.mod_date;
    record.time = file.time;
    record.bit_rate = file.bit_rate;
    record.size = file.size.value_or(static_cast<std::uint32_t>(file.content.size()));
    auto raw = core::serialize_rio_file(record);
    write_le32(raw, 20, file.bits);   // players written by other hosts need not carry 0x110
    if (file.title_raw) {
        std::fill_n(raw.begin() + kTitleOffset, core::kRioTextFieldSize, std::uint8_t{0});
        std::copy_n(file.title_raw->begin(), std::min(file.title_raw->size(), core::kRioTextFieldSize),
                    raw.begin() + kTitleOffset);
    }
    seed_raw(mem_unit, file.slot, raw, file.content);
}

void Player::seed_raw(core::MemUnit mem_unit, std::uint16_t slot, std::span<std::uint8_t const> record,
                      std::vector<std::uint8_t> content)
{
    std::lock_guard hold(mutex_);
    auto* u = state_->unit_at(mem_unit);
    if (!u || slot >= u->slots.size())
        throw std::out_of_range(fmt::format("no slot {} on unit {}", slot, mem_unit));
    std::vector<std::uint8_t> raw(core::kRioFileSize, 0);
    std::copy_n(record.begin(), std::min(record.size(), core::kRioFileSize), raw.begin());
    u->slots[slot] = State::Slot{std::move(raw), std::move(content)};
}

void Player::inject(Fault fault)
{
    std::lock_guard hold(mutex_);
    auto const nth = std::max<std::size_t>(fault.nth, 1);
    state_->faults.push_back({std::move(fault), nth});
}

void Player::script_status(std::uint8_t request, std::vector<std::optional<std::uint8_t>> statuses)
{
    std::lock_guard hold(mutex_);
    auto& script = state_->statuses[request];
    script.insert(script.end(), statuses.begin(), statuses.end());
}

void Player::wrong_magic(Answer at, std::string magic, std::size_t occurrence)
{
    std::lock_guard hold(mutex_);
    state_->magic_faults.push_back({at, std::move(magic), std::max<std::size_t>(occurrence, 1)});
}

void Player::clear_faults()
{
    std::lock_guard hold(mutex_);
    state_->faults.clear();
    state_->magic_faults.clear();
    for (auto& script : state_->statuses)
        script.clear();
}

std::vector<StoredFile> Player::files(core::MemUnit mem_unit) const
{
    std::lock_guard hold(mutex_);
    std::vector<StoredFile> out;
    if (auto const* u = state_->unit_at(mem_unit))
        for (std::size_t i = 0; i < u->slots.size(); ++i)
            if (auto const& slot = u->slots[i])
                out.push_back({static_cast<std::uint16_t>(i), slot->record, slot->content});
    return out;
}

std::optional<StoredFile> Player::find(core::MemUnit mem_unit, std::uint32_t file_no) const
{
    for (auto& file : files(mem_unit))
        if (file.file_no() == file_no) return std::move(file);
    return std::nullopt;
}

std::uint32_t Player::total(core::MemUnit mem_unit) const
{
    std::lock_guard hold(mutex_);
    auto const* u = state_->unit_at(mem_unit);
    return u ? u->total : 0;
}

std::uint32_t Player::used(core::MemUnit mem_unit) const
{
    std::lock_guard hold(mutex_);
    return state_->used(mem_unit);
}

std::uint32_t Player::clock() const
{
    std::lock_guard hold(mutex_);
    return state_->clock;
}

std::size_t Player::aborts() const
{
    std::lock_guard hold(mutex_);
    return state_->aborts;
}

std::vector<TraceEntry> Player::trace() const
{
    std::lock_guard hold(mutex_);
    return state_->trace;
}

std::vector<std::string> Player::trace_labels() const
{
    std::lock_guard hold(mutex_);
    std::vector<std::string> labels;
    labels.reserve(state_->trace.size());
    for (auto const& entry : state_->trace)
        labels.push_back(entry.label());
    return labels;
}

void Player::clear_trace()
{
    std::lock_guard hold(mutex_);
    state_->trace.clear();
}

std::vector<std::string> Player::violations() const
{
    std::lock_guard hold(mutex_);
    return state_->violations;
}

}   // namespace sablo::sim
