/*
 * Builds a simulated player from a JSON description of its memory units and their files. The
 * loader parses the document, sets up each unit in turn, and converts every file entry into a seed
 * that the player then stores. A file's content comes from playlist entries, from a file on disk
 * or from a generator. Malformed input ends in an exception, so the caller gets either a fully
 * seeded player or none.
 */
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sablo/core/protocol/fidl.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::sim {
namespace {

using nlohmann::json;

std::vector<std::uint8_t> read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("fixture: cannot read {}", path.string()));
    // The stream buffer iterators take bytes unformatted, so whitespace inside binary content is
    // kept. An empty file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> from_hex(std::string const& hex)
{
    auto const digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error(fmt::format("fixture: title_hex \"{}\" is not hexadecimal", hex));
    };
    // Checked before the loop, which reads two digits per step and would otherwise run past the
    // last one.
    if (hex.size() % 2 != 0)
        throw std::runtime_error(fmt::format("fixture: title_hex \"{}\" has an odd length", hex));
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair is the high half: "C4E3" gives the two bytes 0xC4 and 0xE3.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    return bytes;
}

std::uint32_t type_tag(std::string const& text)
{
    if (text == "MPG3") return core::kTypeMpg3;
    // The trailing space is part of the tag, so "PLS" without it is rejected.
    if (text == "PLS ") return core::kTypePls;
    throw std::runtime_error(fmt::format("fixture: unknown type \"{}\" (MPG3 or \"PLS \")", text));
}

// Content that differs from file to file, so a mixed-up download shows.
std::vector<std::uint8_t> generated(std::uint32_t file_no, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // The odd multiplier gives each file number its own start value. Adding 1 keeps file 0 off
    // zero, a state the shifts below could never leave; it starts at 1, and its first step gives
    // 0x42021, so its first byte is 0x21.
    std::uint32_t x = file_no * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

SeedFile seed_from(json const& f, std::filesystem::path const& folder)
{
    // A key that is absent takes the default given here, but one present with an unsuitable type,
    // such as a string for a number, throws a JSON exception that load_fixture reports with the
    // fixture's path.
    SeedFile seed;
    seed.slot = f.value("slot", std::uint16_t{1});
    seed.file_no = f.value("file_no", std::uint32_t{1});
    seed.type = type_tag(f.value("type", std::string("MPG3")));
    seed.name = f.value("name", std::string());
    seed.title = f.value("title", std::string());
    seed.artist = f.value("artist", std::string());
    seed.album = f.value("album", std::string());
    seed.bits = f.value("bits", core::kBitsHostWritten);
    seed.mod_date = f.value("mod_date", std::uint32_t{0});
    seed.time = f.value("time", std::uint32_t{0});
    seed.bit_rate = f.value("bit_rate", std::uint32_t{0});
    if (f.contains("title_hex")) seed.title_raw = from_hex(f.at("title_hex").get<std::string>());
    // The content sources have a fixed precedence: entries win over content_file, and bytes are
    // generated only when both are absent.
    if (f.contains("entries")) {
        std::vector<core::PlaylistEntry> entries;
        for (auto const& e : f.at("entries")) {
            auto const v = e.get<std::vector<std::uint32_t>>();
            if (v.size() != 4) throw std::runtime_error("fixture: a playlist entry is [rio_num, s0, s1, s2]");
            entries.push_back({v[0],
                               {static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2]),
                                static_cast<std::uint8_t>(v[3])}});
        }
        seed.content = core::serialize_fidl(entries);
    } else if (f.contains("content_file")) {
        std::filesystem::path file = f.at("content_file").get<std::string>();
        seed.content = read_bytes(file.is_absolute() ? file : folder / file);
    } else {
        seed.content = generated(seed.file_no, f.value("size", std::uint32_t{0}));
    }
    // Set apart from the content, so the record can claim a size other than the number of bytes
    // stored. With generated content the two agree, as both come from the same key.
    if (f.contains("size")) seed.size = f.at("size").get<std::uint32_t>();
    return seed;
}

}   // namespace

std::unique_ptr<Player> load_fixture(std::filesystem::path const& path)
{
    json doc;
    try {
        auto const bytes = read_bytes(path);
        doc = json::parse(bytes.begin(), bytes.end());
        auto const& units = doc.at("units");
        if (!units.is_array() || units.size() > 2)
            throw std::runtime_error("fixture: \"units\" must list at most two memory units");
        auto player = std::make_unique<Player>(0, 0);
        for (std::size_t i = 0; i < units.size(); ++i) {
            // The position in the array selects the memory unit: the first entry is unit 0, the
            // second unit 1.
            auto const mem_unit = static_cast<core::MemUnit>(i);
            auto const& u = units[i];
            player->set_total(mem_unit, u.value("total", std::uint32_t{0}));
            if (u.contains("overwrite_keeps_title")) {
                auto const& keeps = u.at("overwrite_keeps_title");
                if (!keeps.is_boolean())
                    throw std::runtime_error("fixture: \"overwrite_keeps_title\" is true or false");
                // set_modes takes a complete Modes, so the current one is fetched and changed in
                // one place; starting from a fresh one would drop the flag set for the previous
                // unit.
                auto modes = player->modes();
                modes.overwrite_ignores_title[mem_unit] = keeps.get<bool>();
                player->set_modes(std::move(modes));
            }
            if (!u.contains("files")) continue;
            for (auto const& f : u.at("files"))
                player->seed(mem_unit, seed_from(f, path.parent_path()));
        }
        return player;
    } catch (json::exception const& e) {
        // Covers syntax errors, missing keys and wrong types alike. The runtime_errors thrown
        // above are not JSON exceptions and leave with their own message.
        throw std::runtime_error(fmt::format("fixture {}: {}", path.string(), e.what()));
    } catch (std::out_of_range const& e) {
        throw std::runtime_error(fmt::format("fixture {}: {}", path.string(), e.what()));
    }
}

}   // namespace sablo::sim
