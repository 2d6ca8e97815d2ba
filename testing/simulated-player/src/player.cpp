/*
 * Plays a device for a host under test: control, bulk and reset calls are answered from the shared
 * State instead of hardware. Each of these calls counts down the injected faults first, and a
 * transport fault throws before any transfer state has changed. Control requests start or finish a
 * transfer, bulk OUT data moves it forward, and bulk IN hands out the packets that earlier calls
 * queued. The other methods prepare files, faults and modes for a run or return copies of what it
 * left behind. One mutex guards the state, so a test may look at it while a host thread is
 * calling.
 */
#include "sablo/sim/player.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "player_state.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::sim {

std::string TraceEntry::label() const
{
    // Requests print as two upper-case hex digits, so 0x7B gives "C7B". The bulk labels show the
    // length asked for or sent, not what was answered: an IN for 64 bytes that returned 12 is
    // still "IN64".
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
    // Stops at the first zero byte, so an all-zero packet gives an empty string and a head without
    // a zero is returned whole.
    auto const end = std::find(head.begin(), head.end(), std::uint8_t{0});
    return {head.begin(), end};
}

std::uint32_t StoredFile::file_no() const
{
    return read_le32(record, kFileNoOffset);
}

// The size the record claims, which seed() can set apart from the length of the stored content.
std::uint32_t StoredFile::size() const
{
    return read_le32(record, kSizeOffset);
}

// A total of 0 makes a unit count as absent: writes to it are refused and its storage record is
// all zero.
Player::Player(std::uint32_t internal_total, std::uint32_t sd_total) : state_(std::make_unique<State>())
{
    state_->units[0].total = internal_total;
    state_->units[1].total = sd_total;
}

namespace {

// The first of the faults fired for this call that has the given effect, if any.
Fault const* find_fault(std::vector<Fault> const& fired, Fault::Effect effect)
{
    // The result points into `fired`, so the caller must keep that vector alive while using it.
    for (auto const& f : fired)
        if (f.effect == effect) return &f;
    return nullptr;
}

}   // namespace

// Defined here because the unique_ptr needs the complete State to delete it.
Player::~Player() = default;

// A status fault wins over the script for the request, and the script wins over the default 0x01.
// Only a final 0x01 lets act() run, and if act() refuses, the host gets 0x00 instead.
std::vector<std::uint8_t> Player::on_control_in(core::ControlSetup setup)
{
    std::lock_guard hold(mutex_);
    auto& s = *state_;
    TraceEntry entry{CallKind::ControlIn, setup, 0, setup.length, 0, {}, false};
    auto const fired = s.fire(CallKind::ControlIn);
    auto const fault_of = [&](Fault::Effect effect) { return find_fault(fired, effect); };
    if (fault_of(Fault::Effect::TransportError)) {
        entry.failed = true;
        s.record(entry);
        throw TransportFault("simulated control failure");
    }
    std::optional<std::uint8_t> status = std::uint8_t{0x01};
    // The script is not touched when a fault sets the status, so its next entry waits for the
    // following call with this request.
    if (auto const* f = fault_of(Fault::Effect::Status)) {
        status = f->status;
    } else if (auto& script = s.statuses[setup.request]; !script.empty()) {
        status = script.front();
        script.pop_front();
    }
    // An empty optional never equals 0x01, so a scripted entry without a status also keeps the
    // request from taking effect.
    if (status == std::uint8_t{0x01} && !s.act(setup)) status = 0x00;
    std::vector<std::uint8_t> reply;
    if (status) {
        reply.assign(core::kControlReplyLength, 0);
        reply[0] = *status;
    }
    // Shortening comes after act(), so the request has already taken effect even if the host sees
    // a cut reply.
    if (auto const* f = fault_of(Fault::Effect::Truncate); f && reply.size() > f->length)
        reply.resize(f->length);
    if (reply.size() > setup.length) reply.resize(setup.length);
    entry.answered = reply.size();
    entry.head = head_of(reply);
    s.record(entry);
    return reply;
}

// A control OUT is only traced; apart from the faults it counts, it changes nothing in the player.
void Player::on_control_out(core::ControlSetup setup, std::span<std::uint8_t const> data)
{
    std::lock_guard hold(mutex_);
    auto& s = *state_;
    TraceEntry entry{CallKind::ControlOut, setup, 0, data.size(), 0, head_of(data), false};
    auto const fired = s.fire(CallKind::ControlOut);
    auto const fails = std::any_of(fired.begin(), fired.end(),
                                   [](auto const& f) { return f.effect == Fault::Effect::TransportError; });
    entry.failed = fails;
    s.record(entry);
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
        s.record(entry);
        throw TransportFault("simulated transfer failure");
    }
    s.record(entry);
    // Checked ahead of receive(), so an abort works in every mode, Idle included. The queue is
    // emptied as well, or the host would read leftovers of the dropped transfer as answers to its
    // next one.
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
        s.record(entry);
        throw TransportFault("simulated transfer failure");
    }
    // Reading with nothing queued counts as a host mistake here, while on_bulk_in_or_wait()
    // reports the same situation as nullopt.
    if (s.in_queue.empty()) {
        entry.failed = true;
        s.record(entry);
        s.violation(fmt::format("IN of {} bytes with nothing queued", length));
        throw TransportFault("nothing queued: the host waits for a packet the player never sends");
    }
    // The packet leaves the queue before the faults alter it, so a repeated read gets the next
    // packet and not an intact copy of this one.
    auto bytes = std::move(s.in_queue.front().bytes);
    s.in_queue.pop_front();
    if (auto const* f = fault_of(Fault::Effect::Magic)) {
        // Growing a short packet to 8 bytes first keeps the fill and the copy in bounds. A shorter
        // magic is padded: "ABC" gives three letters and five zeros.
        if (bytes.size() < 8) bytes.resize(8, 0);
        std::fill_n(bytes.begin(), 8, std::uint8_t{0});
        std::memcpy(bytes.data(), f->magic.data(), std::min(f->magic.size(), std::size_t{8}));
    }
    if (auto const* f = fault_of(Fault::Effect::Truncate); f && bytes.size() > f->length)
        bytes.resize(f->length);
    // What exceeds the requested length is lost, not kept for the next IN: asking for 4096 bytes
    // of a 16384-byte block drops 12288.
    if (bytes.size() > length) bytes.resize(length);
    entry.answered = bytes.size();
    entry.head = head_of(bytes);
    s.record(entry);
    return bytes;
}

// Returns nullopt when nothing is queued. The inner scope gives up the lock before on_bulk_in()
// takes it, and faults are fired in just one of the two paths, so a call is not counted twice.
std::optional<std::vector<std::uint8_t>> Player::on_bulk_in_or_wait(std::uint8_t endpoint, std::size_t length)
{
    {
        std::lock_guard hold(mutex_);
        auto& s = *state_;
        if (s.in_queue.empty()) {
            auto const fired = s.fire(CallKind::BulkIn);
            bool const fails = find_fault(fired, Fault::Effect::TransportError) != nullptr;
            s.record({CallKind::BulkIn, {}, endpoint, length, 0, {}, fails});
            if (fails) throw TransportFault("simulated transfer failure");
            return std::nullopt;
        }
    }
    return on_bulk_in(endpoint, length);
}

// A reset is traced and can fail on request, but it leaves the mode and the queued packets alone;
// on_unplug() is what drops them.
void Player::on_reset()
{
    std::lock_guard hold(mutex_);
    auto& s = *state_;
    TraceEntry entry{CallKind::Reset, {}, 0, 0, 0, {}, false};
    auto const fired = s.fire(CallKind::Reset);
    entry.failed = std::any_of(fired.begin(), fired.end(),
                               [](auto const& f) { return f.effect == Fault::Effect::TransportError; });
    s.record(entry);
    if (entry.failed) throw TransportFault("simulated reset failure");
}

// Ends the transfer and discards its queued answers; files, faults, trace and violations stay.
void Player::on_unplug()
{
    std::lock_guard hold(mutex_);
    state_->drop_transfer();
    state_->in_queue.clear();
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
    // A size given by the test wins over the content length, so a record can claim 40000 bytes
    // while only 100 are stored.
    record.size = file.size.value_or(static_cast<std::uint32_t>(file.content.size()));
    auto raw = core::serialize_rio_file(record);
    write_le32(raw, kBitsOffset, file.bits);   // players written by other hosts need not carry 0x110
    if (file.title_raw) {
        // The whole field is zeroed first, so a short raw title leaves no tail of the plain one,
        // and a long one is cut before it runs into the next field.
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
    // Padded or cut to the full record size, because later reads and writes at fixed offsets rely
    // on it.
    std::vector<std::uint8_t> raw(core::kRioFileSize, 0);
    std::copy_n(record.begin(), std::min(record.size(), core::kRioFileSize), raw.begin());
    u->slots[slot] = State::Slot{std::move(raw), std::move(content)};
}

void Player::inject(Fault fault)
{
    std::lock_guard hold(mutex_);
    // An nth of 0 is taken as 1: State::fire() decrements before comparing with zero, so a count
    // of 0 would wrap around and not fire.
    auto const nth = std::max<std::size_t>(fault.nth, 1);
    state_->faults.push_back({std::move(fault), nth});
}

void Player::script_status(std::uint8_t request, std::vector<std::optional<std::uint8_t>> statuses)
{
    std::lock_guard hold(mutex_);
    auto& script = state_->statuses[request];
    // Appended behind statuses that are still waiting; entries are used up one per call, in order.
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
    // Scripted statuses go too, but the modes stay as set.
    for (auto& script : state_->statuses)
        script.clear();
}

// Returns copies in slot order, so later transfers do not change what the caller holds.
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
    // No lock is held here because files() takes it. It returns copies, which is why the match can
    // be moved out.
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

// The exact sum; the storage record sent to the host may show more, since that one follows the
// rounding mode.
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
    return {state_->trace.begin(), state_->trace.end()};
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
