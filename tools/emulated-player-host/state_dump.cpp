/*
 * Turns a simulated player's stored files into one JSON document on disk. For each memory unit,
 * dump_state passes every stored file to file_json, which parses the record for its fields and
 * also reads the title's raw bytes directly. Playlists additionally get their content decoded into
 * entries. Nothing is written until the whole document has been built.
 */
#include "state_dump.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::emu_host {
namespace {

// Byte offset of the title field within a stored record.
constexpr std::size_t kTitleAt = 256;

std::string hex(std::span<std::uint8_t const> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto const b : bytes)
        text += fmt::format("{:02x}", b);
    return text;
}

// Takes the most significant byte first, so 0x4D504733 gives "MPG3".
std::string type_text(std::uint32_t type)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((type >> shift) & 0xFF);
    return text;
}

nlohmann::json file_json(sim::StoredFile const& stored)
{
    auto const record = core::parse_rio_file(stored.record);
    auto const raw_title =
        std::span<std::uint8_t const>(stored.record).subspan(kTitleAt, core::kRioTextFieldSize);
    // The hex title stops before the first zero byte; with no zero, the whole field is dumped.
    auto const end = std::find(raw_title.begin(), raw_title.end(), std::uint8_t{0});
    nlohmann::json file = {
        {"slot", stored.slot},
        {"file_no", record.file_no},
        {"type", type_text(record.type)},
        {"name", record.name},
        {"title", record.title},
        {"title_hex", hex(raw_title.first(static_cast<std::size_t>(end - raw_title.begin())))},
        {"artist", record.artist},
        {"album", record.album},
        {"bits", record.bits},
        {"size", record.size},
        {"content_hex", hex(stored.content)},
    };
    if (record.type == core::kTypePls) {
        // a playlist the host broke shows as null entries rather than failing the dump
        nlohmann::json entries = nullptr;
        try {
            // An empty playlist stays [], distinct from the null that marks unreadable content.
            entries = nlohmann::json::array();
            for (auto const& entry : core::parse_fidl(stored.content))
                entries.push_back({entry.rio_num, entry.sflags[0], entry.sflags[1], entry.sflags[2]});
        } catch (std::exception const&) {
            entries = nullptr;
        }
        file["entries"] = entries;
    }
    return file;
}

}   // namespace

void dump_state(sim::Player const& player, std::filesystem::path const& file)
{
    nlohmann::json units = nlohmann::json::array();
    // Units carry no label in the output, so their order identifies them: internal memory, then SD
    // card.
    for (core::MemUnit const mem_unit : {core::kInternalMemory, core::kSdCard}) {
        nlohmann::json files = nlohmann::json::array();
        for (auto const& stored : player.files(mem_unit))
            files.push_back(file_json(stored));
        units.push_back(
            {{"total", player.total(mem_unit)}, {"used", player.used(mem_unit)}, {"files", files}});
    }
    // A failed open makes the writes below do nothing, and the check after them throws.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << nlohmann::json{{"units", units}}.dump(1) << '\n';
    if (!out) throw std::runtime_error(fmt::format("cannot write the player's state to {}", file.string()));
}

}   // namespace sablo::emu_host
