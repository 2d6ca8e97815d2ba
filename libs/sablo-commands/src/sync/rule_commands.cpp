/*
 * Answers the commands that list, add and delete sync rules. Adding and deleting go through
 * change_rules, which loads, edits and saves the file under one lock; they run on the blocking
 * pool because that lock may wait. Listing reads the file without the lock. A new rule is checked
 * on its own, then given its playlist's name from the player, then checked against the stored
 * rules and saved.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "sablo/commands/sync/rule_safety.hpp"
#include "sablo/commands/sync/rules_file.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/blocking.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/platform.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::commands {
namespace {

// A version-4 UUID from the system's secure random source, lower-case hyphenated.
std::string new_rule_id()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A call may give fewer bytes than asked for, so the next one continues behind them: after
        // 10 bytes, 6 are still requested.
        auto const n = core::secure_random_bytes(bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw SyncError::no_random_bytes(std::system_category().message(errno));
        filled += static_cast<std::size_t>(n);
    }
    // The high half of byte 6 becomes the version digit 4 and the top two bits of byte 8 become
    // the variant 10: 0xAB turns into 0x4B, and 0xFF into 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += fmt::format("{:02x}", bytes[i]);
    }
    return id;
}

ordered_json rule_json(SyncRule const& rule)
{
    ordered_json json;
    json["id"] = rule.id;
    json["local_path"] = rule.local_path;
    json["mem_unit"] = rule.mem_unit;
    // An absent value is sent as null, not left out, so a listed rule always has the same keys.
    json["playlist_file_no"] = rule.playlist_file_no ? ordered_json(*rule.playlist_file_no) : ordered_json();
    json["last_sync_at"] = rule.last_sync_at ? ordered_json(*rule.last_sync_at) : ordered_json();
    return json;
}

// The name of the playlist the number holds now, when the player is there to say: a playlist given
// the number later is then not taken for it.
asio::awaitable<std::optional<std::string>> playlist_name_of(Context& ctx, core::MemUnit mem_unit,
                                                             std::optional<std::uint32_t> file_no)
{
    if (!file_no) co_return std::nullopt;
    auto device = co_await ctx.state.device->lock();
    if (!device.is_open()) co_return std::nullopt;
    std::optional<core::RioFile> record;
    try {
        auto const raw = co_await core::find_slot_buffer_by_file_no(device.transport(), mem_unit, *file_no);
        if (raw) record = core::parse_rio_file(*raw);
    } catch (core::SabloError const&) {
        // the rule's first run looks again
    }
    // A number that now belongs to something other than a playlist gives no name, and the rule is
    // added without one.
    if (!record || record->type != core::kTypePls) co_return std::nullopt;
    co_return record->name;
}

}   // namespace

asio::awaitable<ordered_json> list_sync_rules(Context&, Args const&)
{
    auto answer = ordered_json::array();
    // A missing or malformed file loads as no rules, so the page then gets an empty array, not an
    // error.
    for (auto const& rule : load_rules())
        answer.push_back(rule_json(rule));
    co_return answer;
}

asio::awaitable<ordered_json> add_sync_rule(Context& ctx, Args const& args)
{
    auto const local_path = args.required<std::string>("localPath");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto const playlist_file_no = args.optional<std::uint32_t>("playlistFileNo");
    SyncRule rule{.id = {},
                  .local_path = local_path,
                  .mem_unit = mem_unit,
                  .playlist_file_no = playlist_file_no,
                  .last_sync_at = std::nullopt,
                  .playlist_name = std::nullopt};
    // what the rule says by itself is refused before the file is read
    refuse_unsafe_rule(rule, {});
    // The player's lock is released when this call returns, so the player is not held while the
    // job below waits for the rules file.
    rule.playlist_name = co_await playlist_name_of(ctx, mem_unit, playlist_file_no);

    auto add = [&rule] {
        change_rules([&rule](std::vector<SyncRule>& rules) {
            // Checked again under the file's lock, since another writer may have added a rule for
            // this unit in the meantime. A throw here leaves change_rules before its save, so the
            // stored rules stay as they were.
            refuse_unsafe_rule(rule, rules);
            rule.id = new_rule_id();
            rules.push_back(rule);
        });
    };
    co_await core::run_blocking(std::move(add));
    co_return nullptr;
}

asio::awaitable<ordered_json> delete_sync_rule(Context&, Args const& args)
{
    auto const id = args.required<std::string>("id");

    // written back even when nothing matched, so the file always holds what the page was shown
    auto remove = [&id] {
        change_rules([&id](std::vector<SyncRule>& rules) {
            std::erase_if(rules, [&id](SyncRule const& rule) { return rule.id == id; });
        });
    };
    // The job refers to id in this coroutine's frame, so it has to be awaited here and not left to
    // run on its own.
    co_await core::run_blocking(std::move(remove));
    co_return nullptr;
}

}   // namespace sablo::commands
