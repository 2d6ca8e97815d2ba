/*
 * Writes sync rules as JSON text and reads them back. The writer lays the text out by hand; the
 * reader parses it with the JSON library and then passes each element through read_rule and
 * read_fields. Reading is all or nothing: one bad rule, a repeated known key or a top level that
 * is not an array refuses the whole text, so the caller never gets a partial list.
 */
#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sablo/commands/sync/sync_rule.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;

// The order is part of the format: read_fields takes the fields by index, and a rule in array form
// is matched to these names by position alone.
constexpr std::array<std::string_view, 5> kKeys = {"id", "local_path", "mem_unit", "playlist_file_no",
                                                   "last_sync_at"};
// Later than the five: a reader that knows only those skips it.
constexpr std::string_view kPlaylistNameKey = "playlist_name";

void append_string(std::string& out, std::string_view text)
{
    out += '"';
    for (char const c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    out += '"';
}

template <class Number>
std::string number_or_null(std::optional<Number> const& value)
{
    // read_optional takes null back as an absent value, so a missing number survives a save and a
    // load.
    return value ? std::to_string(*value) : "null";
}

// A non-negative integer of at most `max`; fractions, exponents and negatives are refused.
std::optional<std::uint64_t> whole_number(ordered_json const& value, std::uint64_t max)
{
    std::uint64_t number = 0;
    // Asked first because is_number_integer is true for unsigned values too, and one above the
    // signed 64-bit maximum would come out negative there. The parser holds 2.0, 1e3 and integers
    // too large for 64 bits as floating point, so they reach the last branch and are refused.
    if (value.is_number_unsigned()) {
        number = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        auto const signed_number = value.get<std::int64_t>();
        if (signed_number < 0) return std::nullopt;
        number = static_cast<std::uint64_t>(signed_number);
    } else {
        return std::nullopt;
    }
    if (number > max) return std::nullopt;
    return number;
}

template <class Number>
bool read_optional(ordered_json const* value, std::optional<Number>& out)
{
    // Absent and null both succeed and leave the field empty; only a value that is present and
    // does not fit fails the rule.
    if (value == nullptr || value->is_null()) return true;
    // The limit is that of the field's own type, so the cast below loses nothing: a 32-bit field
    // takes 4294967295 and refuses 4294967296.
    auto const number = whole_number(*value, std::numeric_limits<Number>::max());
    if (!number) return false;
    out = static_cast<Number>(*number);
    return true;
}

// The five fields in order; an absent optional field is nullptr.
std::optional<SyncRule> read_fields(std::array<ordered_json const*, 5> const& fields)
{
    SyncRule rule;
    if (!fields[0] || !fields[0]->is_string() || !fields[1] || !fields[1]->is_string() || !fields[2])
        return std::nullopt;
    rule.id = fields[0]->get<std::string>();
    rule.local_path = fields[1]->get<std::string>();
    // A unit such as 7 is accepted here and turned away by refuse_unsafe_rule when the rule is to
    // run, so the rule still shows in the list and does not make the whole file unreadable.
    auto const mem_unit = whole_number(*fields[2], 255);
    if (!mem_unit) return std::nullopt;
    rule.mem_unit = static_cast<core::MemUnit>(*mem_unit);
    if (!read_optional(fields[3], rule.playlist_file_no) || !read_optional(fields[4], rule.last_sync_at))
        return std::nullopt;
    return rule;
}

std::optional<SyncRule> read_rule(ordered_json const& element)
{
    std::array<ordered_json const*, 5> fields{};
    if (element.is_array()) {
        // the array form names no field, so none may be left out
        if (element.size() != kKeys.size()) return std::nullopt;
        // These point into the parsed document and are valid only while it lives; read_fields
        // copies what it keeps.
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            fields[i] = &element[i];
        return read_fields(fields);
    }
    if (!element.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        auto const found = element.find(kKeys[i]);
        if (found != element.end()) fields[i] = &*found;
    }
    auto rule = read_fields(fields);
    auto const name = element.find(kPlaylistNameKey);
    // A name of another type is passed over, not refused: the rule then counts as having no
    // playlist name yet. The array form has no place for one.
    if (rule && name != element.end() && name->is_string()) rule->playlist_name = name->get<std::string>();
    return rule;
}

}   // namespace

std::string rules_file_text(std::vector<SyncRule> const& rules)
{
    if (rules.empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < rules.size(); ++i) {
        auto const& rule = rules[i];
        out += "  {\n    \"id\": ";
        append_string(out, rule.id);
        out += ",\n    \"local_path\": ";
        append_string(out, rule.local_path);
        out += fmt::format(
            ",\n    \"mem_unit\": {},\n    \"playlist_file_no\": {},\n    \"last_sync_at\": {}",
            rule.mem_unit, number_or_null(rule.playlist_file_no), number_or_null(rule.last_sync_at));
        if (rule.playlist_name) {
            out += fmt::format(",\n    \"{}\": ", kPlaylistNameKey);
            append_string(out, *rule.playlist_name);
        }
        out += "\n  }";
        // JSON allows no comma after the last element, which parse_rules_file would then refuse.
        if (i + 1 < rules.size()) out += ',';
        out += '\n';
    }
    out += ']';
    return out;
}

std::optional<std::vector<SyncRule>> parse_rules_file(std::string_view text)
{
    // The JSON reader skips a byte order mark; strict JSON allows only whitespace around the array.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;

    // The reader keeps one of two equal keys silently; a rule must not be read that way.
    bool duplicate = false;
    // One set for each object still open, so the same key in two different rules is no duplicate.
    std::vector<std::set<std::string>> keys_seen;
    auto const watch_keys = [&](int depth, ordered_json::parse_event_t event, ordered_json& parsed) {
        using Event = ordered_json::parse_event_t;
        if (event == Event::object_start) keys_seen.emplace_back();
        if (event == Event::object_end) keys_seen.pop_back();
        // The outer array is at depth 0 and a rule's object at depth 1, so the rule's own keys
        // arrive at depth 2. Keys of objects nested deeper are not compared.
        if (event == Event::key && depth == 2 && !keys_seen.empty()) {
            auto const key = parsed.get<std::string>();
            bool const known = std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
            // In [{"id":"a","id":"b"}] the second insert fails and the file is refused. A repeated
            // key outside the five is let through.
            if (!keys_seen.back().insert(key).second && known) duplicate = true;
        }
        // Answering false would drop the value from the parsed document.
        return true;
    };
    ordered_json document;
    try {
        document = ordered_json::parse(text.begin(), text.end(), watch_keys);
    } catch (ordered_json::exception const&) {
        return std::nullopt;
    }
    if (duplicate || !document.is_array()) return std::nullopt;

    std::vector<SyncRule> rules;
    for (auto const& element : document) {
        auto rule = read_rule(element);
        // The empty answer also tells set_aside_unreadable to keep the file under another name
        // before a save replaces it. Skipping just the bad rule would let that save drop it
        // unnoticed.
        if (!rule) return std::nullopt;
        rules.push_back(std::move(*rule));
    }
    return rules;
}

}   // namespace sablo::commands
