#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::sim {

// A failed transfer on the device side. Fronts turn it into their own transport error: the
// in-process transport into SabloError (Usb), the umockdev front into an URB status.
class TransportFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class CallKind { ControlIn, ControlOut, BulkOut, BulkIn, Reset };

// Inline, as a long session records millions of calls.
using PacketHead = std::array<std::uint8_t, 8>;

// One call that reached the device, in arrival order.
struct TraceEntry {
    CallKind kind = CallKind::ControlIn;
    core::ControlSetup setup{};   // controls only
    std::uint8_t endpoint = 0;    // bulk only
    std::size_t length = 0;       // bytes asked for (IN) or sent (OUT)
    std::size_t answered = 0;     // bytes handed back (IN)
    PacketHead head{};            // first 8 bytes sent or answered, zero-padded
    bool failed = false;          // an injected transport fault or an empty IN queue

    // "C6C", "IN64", "OUT16384", "RESET": what exact-sequence tests compare.
    std::string label() const;
    // The packet's magic as text (head up to the first NUL), for OUT and IN packets.
    std::string magic() const;
};

// A fault armed on a later call. `nth` counts calls from the moment the fault is armed, all
// kinds together or only those of `kind`.
struct Fault {
    enum class Effect {
        TransportError,   // the call throws TransportFault; nothing reaches the device
        Status,           // control_in: the reply carries `status` and the request is not acted on
        Magic,            // bulk_in: the packet's first 8 bytes become `magic` (NUL-padded)
        Truncate,         // bulk_in / control_in: at most `length` bytes are answered
    };
    Effect effect = Effect::TransportError;
    std::size_t nth = 1;
    std::optional<CallKind> kind{};
    std::uint8_t status = 0x00;
    std::string magic{};
    std::size_t length = 0;
};

// Device packets the player queues, by the step that produces them.
enum class Answer {
    WriteAccepted,   // "SRIORDY" after kOpRioWrite / kOpRioOvwrt
    WriteReady,      // "SRIODATA" after kOpRioWrite / kOpRioOvwrt
    BlockAck,        // "SRIODATA" after an uploaded block
    HeaderAck,       // the answer to the uploaded header
    ReadAccepted,    // the packet after kOpRioRead
    ReadRecord,      // "SRIODATA" / "SRIONOFL" after the download's record
    BlockHeader,     // "SRIODATA" before each downloaded block
    DeleteStarted,   // "SRIODELS"
    DeleteDone,      // "SRIODELD"
};

// How a new file gets its number. The real player's rule is not known.
enum class NumberAllocation { MaxPlusOne, ReuseLowest, Scripted };

// Where the real player's behaviour is not known, and the quirks that reach rare host branches.
struct Modes {
    NumberAllocation numbers = NumberAllocation::MaxPlusOne;
    std::deque<std::uint32_t> scripted_numbers{};    // consumed by NumberAllocation::Scripted
    bool keep_host_mod_date = true;                  // false: the player stamps its clock (kRioSetTime)
    std::array<bool, 2> overwrite_ignores_title{};   // per unit: an overwrite keeps the old title
    bool never_commit_upload = false;                // a new file is acknowledged but never stored
    std::optional<std::size_t> early_done_after{};   // download: "SRIODONE" after this many blocks
    std::optional<std::size_t> short_block{};        // download: bytes sent per block
    bool done_after_last_block = false;              // answer the extra block request with "SRIODONE"
    bool compact_on_delete = false;                  // later files move down to close the hole
    bool delete_missing_confirms = true;             // deleting an unknown number still answers "SRIODELD"
    // The storage record's used figure counts each file, record included, rounded up to a multiple
    // of this many bytes, as a file system with large clusters would; 0 counts exact bytes.
    std::uint32_t used_rounded_to = 0;
};

// A file to put on the player before a test. The record's title field takes `title_raw` when
// given (GBK titles, broken encodings); `bits` is stored exactly as given.
struct SeedFile {
    std::uint16_t slot = 1;
    std::uint32_t file_no = 1;
    std::uint32_t type = core::kTypeMpg3;
    std::string name{};
    std::string title{};
    std::string artist{};
    std::string album{};
    std::uint32_t bits = core::kBitsHostWritten;
    std::uint32_t mod_date = 0;
    std::uint32_t time = 0;
    std::uint32_t bit_rate = 0;
    std::optional<std::vector<std::uint8_t>> title_raw{};
    std::vector<std::uint8_t> content{};
    std::optional<std::uint32_t> size{};   // the record's size; the content's length when absent
};

// What the player stores in one slot.
struct StoredFile {
    std::uint16_t slot = 0;
    std::vector<std::uint8_t> record{};   // 2048 bytes, as the player answers them
    std::vector<std::uint8_t> content{};

    std::uint32_t file_no() const;
    std::uint32_t size() const;
    friend bool operator==(StoredFile const&, StoredFile const&) = default;
};

inline constexpr std::uint16_t kSlotCount = 3001;   // slots 0 to 3000
inline constexpr std::uint32_t kDefaultTotal = 128u << 20;
// The trace holds the latest calls only, so a player that serves a session of any length keeps a
// bounded record; an exact-sequence test clears it and reads far fewer.
inline constexpr std::size_t kTraceLimit = std::size_t{1} << 16;

// A device-side model of the player. Every on_* call is one transfer as the device sees it; all
// members are thread-safe, so an in-process transport and the umockdev ioctl handler can both
// drive it.
class Player {
public:
    explicit Player(std::uint32_t internal_total = kDefaultTotal, std::uint32_t sd_total = 0);
    ~Player();
    Player(Player const&) = delete;
    Player& operator=(Player const&) = delete;

    // The device side.
    std::vector<std::uint8_t> on_control_in(core::ControlSetup setup);
    void on_control_out(core::ControlSetup setup, std::span<std::uint8_t const> data);
    void on_bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data);
    // Pops one queued packet or block, cut to `length`. Nothing queued: TransportFault at once
    // (a real transfer would wait forever) and a recorded violation.
    std::vector<std::uint8_t> on_bulk_in(std::uint8_t endpoint, std::size_t length);
    // As on_bulk_in, for a front whose host can give up on a read: with nothing queued the read
    // stays unanswered (nullopt), as on a real player, and is no violation.
    std::optional<std::vector<std::uint8_t>> on_bulk_in_or_wait(std::uint8_t endpoint, std::size_t length);
    void on_reset();
    // The player left the bus: the transfer under way and the packets queued for the host are
    // gone, as a real one starts afresh when it is plugged in again. Its files and clock stay.
    void on_unplug();
    std::size_t pending_in() const;

    // Set-up.
    void set_total(core::MemUnit mem_unit, std::uint32_t total);   // 0: the unit is absent
    void set_clock(std::uint32_t seconds);
    void set_modes(Modes modes);
    Modes modes() const;
    void seed(core::MemUnit mem_unit, SeedFile const& file);
    void seed_raw(core::MemUnit mem_unit, std::uint16_t slot, std::span<std::uint8_t const> record,
                  std::vector<std::uint8_t> content = {});

    // Fault injection.
    void inject(Fault fault);
    // Status bytes for the next attempts of one request code; nullopt answers an empty reply.
    void script_status(std::uint8_t request, std::vector<std::optional<std::uint8_t>> statuses);
    // The `occurrence`-th packet produced at `at` (counted from now) carries `magic` instead.
    void wrong_magic(Answer at, std::string magic, std::size_t occurrence = 1);
    void clear_faults();

    // Inspection.
    std::vector<StoredFile> files(core::MemUnit mem_unit) const;   // in slot order
    std::optional<StoredFile> find(core::MemUnit mem_unit, std::uint32_t file_no) const;
    std::uint32_t total(core::MemUnit mem_unit) const;
    std::uint32_t used(core::MemUnit mem_unit) const;
    std::uint32_t clock() const;
    std::size_t aborts() const;
    std::vector<TraceEntry> trace() const;
    std::vector<std::string> trace_labels() const;
    void clear_trace();
    // Host behaviour a real player would not survive: reads with nothing queued, data sent
    // outside a transfer, checksum mismatches.
    std::vector<std::string> violations() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    mutable std::mutex mutex_;
};

// The player as an in-process Transport: each call completes at once, faults become SabloError
// (Usb) with the libusb transport's message shapes.
std::unique_ptr<core::Transport> make_transport(Player& player);
std::unique_ptr<core::Transport> make_transport(std::shared_ptr<Player> player);

// Builds a player from a JSON fixture:
// {"units": [{"total": n, "overwrite_keeps_title": bool, "files": [{"slot", "file_no",
//   "type" ("MPG3" | "PLS "), "name", "title", "artist", "album", "bits", "mod_date", "time",
//   "bit_rate", "size", "content_file", "title_hex", "entries": [[rio_num, s0, s1, s2], ...]}]},
//   {"total": 0}]}
// content_file is relative to the fixture's folder; without it the content is `size` generated
// bytes. A playlist's content is built from its entries. A unit with overwrite_keeps_title keeps the
// old title on an overwrite, as an SD card does. Throws std::runtime_error.
std::unique_ptr<Player> load_fixture(std::filesystem::path const& path);

}   // namespace sablo::sim
