/*
 * Turns the JSON text of one command call into typed arguments, with error texts in the words of
 * the page's JSON reader. A first pass only measures nesting; a second builds the DOM and notes
 * repeated keys. The lookups required and optional then find a value by key and hand it to the
 * Reader specialisation of the wanted type. Readers throw ValueError with the bare message, which
 * the lookups catch to add command and key. Readers get the DOM value together with the parse's
 * notes, since the DOM alone no longer shows a repetition.
 */
#include "sablo/commands/args.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sablo/commands/errors.hpp"
#include "sablo/commands/listed_song_input.hpp"
#include "sablo/commands/rename_item_input.hpp"
#include "sablo/core/api/upload_text_options.hpp"

namespace sablo::commands {

using nlohmann::ordered_json;
using Object = ordered_json::object_t;

// The DOM keeps only the last of two equal keys, so the parse notes every repeated key per object
// to let struct readers refuse it as the JSON reader of the page's framework does.
struct Args::Parsed {
    ordered_json root;
    // Filled by Builder::key. A key that occurs three times is listed twice, which does no harm
    // because repeats() only asks whether it is there.
    std::map<Object const*, std::vector<std::string>> repeated_keys;

    // The value must be a JSON object, as get_ref throws on another type. FieldReader::field asks
    // only after its array branch has returned.
    bool repeats(ordered_json const& object, std::string_view key) const
    {
        auto const found = repeated_keys.find(&object.get_ref<Object const&>());
        return found != repeated_keys.end() &&
               std::find(found->second.begin(), found->second.end(), key) != found->second.end();
    }
};

namespace {

// Follows the nesting of a JSON text without building it, to find where it goes too deep.
class DepthProbe {
public:
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(ordered_json::number_integer_t) { return true; }
    bool number_unsigned(ordered_json::number_unsigned_t) { return true; }
    bool number_float(ordered_json::number_float_t, std::string const&) { return true; }
    bool string(std::string&) { return true; }
    // The SAX interface demands this callback, though JSON text has no binary values.
    bool binary(ordered_json::binary_t&) { return false; }
    bool start_object(std::size_t) { return enter(true); }
    bool key(std::string& name)
    {
        // Depth 1 means directly inside the root, so keys of nested objects don't overwrite the
        // argument's name that the error will show.
        if (depth_ == 1) top_key_ = name;
        return true;
    }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(false); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

    // The top-level key under which the text went too deep, if it did inside an object.
    std::optional<std::string> const& breach() const { return breach_; }

private:
    // Counts the container being opened, so exactly kMaxArgsDepth open containers are still
    // allowed. If the bound were 2, {"a":[[1]]} would reach depth 3 at the inner bracket and leave
    // "a" as the breach.
    bool enter(bool object)
    {
        if (depth_ == 0) root_is_object_ = object;
        if (++depth_ <= kMaxArgsDepth) return true;
        // With an array as root there is no argument to name, so the parse stops without a breach.
        if (root_is_object_) breach_ = top_key_;
        return false;
    }
    bool leave()
    {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool root_is_object_ = false;
    std::string top_key_;
    std::optional<std::string> breach_;
};

// Builds the DOM like nlohmann's own SAX DOM parser, noting repeated keys on the way. It stops
// at the depth bound, so nothing deeper is ever built.
class Builder {
public:
    explicit Builder(Args::Parsed& parsed) : parsed_(parsed) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(ordered_json::number_integer_t value) { return put(value); }
    bool number_unsigned(ordered_json::number_unsigned_t value) { return put(value); }
    bool number_float(ordered_json::number_float_t value, std::string const&) { return put(value); }
    bool string(std::string& value) { return put(std::move(value)); }
    bool binary(ordered_json::binary_t&) { return false; }
    bool start_object(std::size_t)
    {
        // Tested before the push, this allows the same kMaxArgsDepth open containers as
        // DepthProbe::enter, so both passes agree on what is too deep.
        if (stack_.size() >= kMaxArgsDepth) return false;
        stack_.push_back(place(ordered_json::object()));
        return true;
    }
    bool key(std::string& name)
    {
        auto& object = stack_.back()->get_ref<Object&>();
        // Must come before operator[] below, which inserts a missing key and would make each key
        // look repeated.
        if (object.find(name) != object.end()) parsed_.repeated_keys[&object].push_back(name);
        // Makes a null entry for a new key or finds the old one for a repeated key; the value that
        // follows overwrites it, so the last one wins.
        pending_ = &(*stack_.back())[name];
        return true;
    }
    bool end_object()
    {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (stack_.size() >= kMaxArgsDepth) return false;
        stack_.push_back(place(ordered_json::array()));
        return true;
    }
    bool end_array()
    {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

private:
    template <class V>
    bool put(V&& value)
    {
        place(ordered_json(std::forward<V>(value)));
        return true;
    }

    // Stores a value where the parse stands: as the root, at the end of the open array, or under
    // the key just read. Returns its address in the DOM so that start_object and start_array can
    // push the new container itself, not a copy.
    ordered_json* place(ordered_json value)
    {
        if (stack_.empty()) {
            parsed_.root = std::move(value);
            return &parsed_.root;
        }
        if (stack_.back()->is_array()) {
            stack_.back()->push_back(std::move(value));
            return &stack_.back()->back();
        }
        *pending_ = std::move(value);
        // Used up by this one value; the next value in an object is preceded by its own key()
        // call, which sets the pointer anew.
        return pending_;
    }

    Args::Parsed& parsed_;
    std::vector<ordered_json*> stack_;
    ordered_json* pending_ = nullptr;
};

// A value that does not read as the wanted type; the message is the JSON reader's text.
struct ValueError {
    std::string message;
};

std::string float_text(double value)
{
    // Without this, "inf" and "nan" would have ".0" added below, as "inf" has neither a point nor
    // an "e".
    if (!std::isfinite(value)) return fmt::format("{}", value);
    auto text = fmt::format("{}", value);
    // Keeps a float recognisable as one: 3.0 is formatted as "3" and becomes "3.0", while "2.5"
    // and "1e+20" stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// What a value is, in the words of the JSON reader's "invalid type" message.
std::string unexpected(ordered_json const& value)
{
    switch (value.type()) {
        case ordered_json::value_t::null:
            return "null";
        case ordered_json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case ordered_json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case ordered_json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case ordered_json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case ordered_json::value_t::string:
            // dump() adds the quotes and escapes, so the text appears as it would in JSON.
            return fmt::format("string {}", value.dump());
        case ordered_json::value_t::array:
            return "sequence";
        case ordered_json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

[[noreturn]] void invalid_type(ordered_json const& value, std::string_view expected)
{
    throw ValueError{fmt::format("invalid type: {}, expected {}", unexpected(value), expected)};
}

[[noreturn]] void invalid_length(std::size_t length, std::string_view expected)
{
    throw ValueError{fmt::format("invalid length {}, expected {}", length, expected)};
}

template <class T>
struct Reader;

// Reads a whole number that must fit U. For u8, 300 gives "invalid value: integer `300`, expected
// u8", -1 is refused with the same wording, and 3.0 is an invalid type even though it is whole.
template <class U>
U read_unsigned(ordered_json const& value, std::string_view expected)
{
    // Must be tested first: is_number_integer() is true for unsigned values too, and would send
    // valid numbers to the error for negative ones.
    if (value.is_number_unsigned()) {
        auto const n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<U>::max())
            throw ValueError{fmt::format("invalid value: integer `{}`, expected {}", n, expected)};
        return static_cast<U>(n);
    }
    // nlohmann casts on get<>(), so -1 would silently pass as the type's maximum
    if (value.is_number_integer())
        throw ValueError{
            fmt::format("invalid value: integer `{}`, expected {}", value.get<std::int64_t>(), expected)};
    invalid_type(value, expected);
}

template <>
struct Reader<bool> {
    static bool read(ordered_json const& value, Args::Parsed const&)
    {
        if (!value.is_boolean()) invalid_type(value, "a boolean");
        return value.get<bool>();
    }
};

template <>
struct Reader<std::uint8_t> {
    static std::uint8_t read(ordered_json const& value, Args::Parsed const&)
    {
        return read_unsigned<std::uint8_t>(value, "u8");
    }
};

template <>
struct Reader<std::uint16_t> {
    static std::uint16_t read(ordered_json const& value, Args::Parsed const&)
    {
        return read_unsigned<std::uint16_t>(value, "u16");
    }
};

template <>
struct Reader<std::uint32_t> {
    static std::uint32_t read(ordered_json const& value, Args::Parsed const&)
    {
        return read_unsigned<std::uint32_t>(value, "u32");
    }
};

template <>
struct Reader<std::string> {
    static std::string read(ordered_json const& value, Args::Parsed const&)
    {
        if (!value.is_string()) invalid_type(value, "a string");
        // Paths and titles end at a NUL in the system and on the player: "a.mp3\0x" would act on a.mp3.
        auto const& text = value.get_ref<std::string const&>();
        if (text.find('\0') != std::string::npos)
            throw ValueError{fmt::format("invalid value: string {}, expected a string without NUL characters",
                                         value.dump(-1, ' ', false, ordered_json::error_handler_t::replace))};
        return text;
    }
};

template <class T>
struct Reader<std::vector<T>> {
    static std::vector<T> read(ordered_json const& value, Args::Parsed const& parsed)
    {
        if (!value.is_array()) invalid_type(value, "a sequence");
        std::vector<T> items;
        items.reserve(value.size());
        // The first element that fails ends the read, and no part of the list is returned. The
        // message doesn't say which element it was.
        for (auto const& element : value)
            items.push_back(Reader<T>::read(element, parsed));
        return items;
    }
};

// [done, total] of a transfer.
template <>
struct Reader<std::pair<std::uint32_t, std::uint32_t>> {
    static std::pair<std::uint32_t, std::uint32_t> read(ordered_json const& value, Args::Parsed const& parsed)
    {
        constexpr std::string_view expected = "a tuple of size 2";
        if (!value.is_array()) invalid_type(value, expected);
        if (value.empty()) invalid_length(0, expected);
        // Elements are read before the length is judged, so ["x"] reports the wrong type of its
        // first element, while [5] reports length 1.
        auto const first = Reader<std::uint32_t>::read(value[0], parsed);
        if (value.size() < 2) invalid_length(1, expected);
        auto const second = Reader<std::uint32_t>::read(value[1], parsed);
        // [1,2,3] ends here with "invalid length 3, expected fewer elements in array".
        if (value.size() > 2) invalid_length(value.size(), "fewer elements in array");
        return {first, second};
    }
};

// A record read from an object by field name or from an array by position, the way the page's
// JSON reader reads a struct: fields are filled in order, a repeated field is refused, an array
// that is too long is refused after its fields were read.
class FieldReader {
public:
    // The field count must equal the number of field() calls that follow, since messages and the
    // length check in finish() rely on it. The value, the parse and the name are only referred to
    // and must outlive the reader.
    FieldReader(ordered_json const& value, Args::Parsed const& parsed, std::string_view name,
                std::size_t fields)
        : value_(value), parsed_(parsed), name_(name), fields_(fields)
    {
        if (!value.is_object() && !value.is_array()) invalid_type(value, fmt::format("struct {}", name));
    }

    // Reads the field at this position; absent leaves target untouched when a default is allowed.
    template <class T>
    void field(std::string_view key, T& target, bool has_default)
    {
        // Counts every call, found or not, so the order of the field() calls is the order of the
        // elements in the array form.
        auto const position = next_++;
        if (value_.is_array()) {
            if (position < value_.size()) {
                target = Reader<T>::read(value_[position], parsed_);
            } else if (!has_default) {
                // A short array fails at once: [7] read as RenameItemInput gives "invalid length
                // 1, expected struct RenameItemInput with 3 elements".
                invalid_length(position, fmt::format("struct {} with {} elements", name_, fields_));
            }
            return;
        }
        auto const found = value_.find(std::string(key));
        if (found == value_.end()) {
            // Only the first missing field is kept, and finish() reports it later. A wrong type in
            // a later field therefore wins: {"title":5} complains about the integer, not about the
            // missing "fileNo".
            if (!has_default && !missing_) missing_ = std::string(key);
            return;
        }
        if (parsed_.repeats(value_, key)) throw ValueError{fmt::format("duplicate field `{}`", key)};
        // A null counts as present here, even for a field with a default, and is refused because
        // no Reader accepts null.
        target = Reader<T>::read(*found, parsed_);
    }

    // Must be called after the last field(): without it a missing field would pass unnoticed with
    // its initial value, and so would surplus array elements. Unknown keys of an object are
    // ignored.
    void finish() const
    {
        if (missing_) throw ValueError{fmt::format("missing field `{}`", *missing_)};
        if (value_.is_array() && value_.size() > fields_)
            invalid_length(value_.size(), "fewer elements in array");
    }

private:
    ordered_json const& value_;
    Args::Parsed const& parsed_;
    std::string_view name_;
    std::size_t fields_;
    std::size_t next_ = 0;
    std::optional<std::string> missing_;
};

template <>
struct Reader<RenameItemInput> {
    static RenameItemInput read(ordered_json const& value, Args::Parsed const& parsed)
    {
        RenameItemInput item;
        FieldReader fields(value, parsed, "RenameItemInput", 3);
        fields.field("fileNo", item.file_no, false);
        fields.field("memUnit", item.mem_unit, false);
        fields.field("title", item.title, false);
        fields.finish();
        return item;
    }
};

// The listing's name, title and size of a song, the fields next in line, kept to compare with the
// record under its number as the listing would show it.
core::ListedSong read_listed_song(FieldReader& fields)
{
    core::RioFile shown;
    std::uint32_t size = 0;
    fields.field("name", shown.name, false);
    fields.field("title", shown.title, false);
    fields.field("size", size, false);
    auto name = shown.name;
    // The title kept is the one shown_title makes from the record, not the raw field.
    return {core::shown_title(shown), std::move(name), size};
}

// {"name", "title", "size"} of a song as its listing answered them.
template <>
struct Reader<core::ListedSong> {
    static core::ListedSong read(ordered_json const& value, Args::Parsed const& parsed)
    {
        FieldReader fields(value, parsed, "ListedSong", 3);
        auto song = read_listed_song(fields);
        fields.finish();
        return song;
    }
};

// {"name"} of a playlist as its listing answered it.
template <>
struct Reader<core::ListedPlaylist> {
    static core::ListedPlaylist read(ordered_json const& value, Args::Parsed const& parsed)
    {
        core::ListedPlaylist playlist;
        FieldReader fields(value, parsed, "ListedPlaylist", 1);
        fields.field("name", playlist.name, false);
        fields.finish();
        return playlist;
    }
};

template <>
struct Reader<ListedSongInput> {
    static ListedSongInput read(ordered_json const& value, Args::Parsed const& parsed)
    {
        ListedSongInput song;
        // Five fields: two read here and three by read_listed_song, so the array form is flat:
        // number, unit, name, title, size.
        FieldReader fields(value, parsed, "ListedSongInput", 5);
        fields.field("fileNo", song.file_no, false);
        fields.field("memUnit", song.mem_unit, false);
        song.listed = read_listed_song(fields);
        fields.finish();
        return song;
    }
};

// Every option may be left out; an array gives them by position.
template <>
struct Reader<core::UploadTextOptions> {
    static core::UploadTextOptions read(ordered_json const& value, Args::Parsed const& parsed)
    {
        // Fields left out keep the values that a default-constructed UploadTextOptions has, so {}
        // and [] both give the defaults.
        core::UploadTextOptions options;
        FieldReader fields(value, parsed, "UploadTextOptions", 6);
        fields.field("applySlug", options.apply_slug, true);
        fields.field("applyStrip", options.apply_strip, true);
        fields.field("stripParentheses", options.strip_parentheses, true);
        fields.field("stripQuotes", options.strip_quotes, true);
        fields.field("stripQualityTags", options.strip_quality_tags, true);
        fields.field("customStopWords", options.custom_stop_words, true);
        fields.finish();
        return options;
    }
};

}   // namespace

ArgumentError ArgumentError::nested_too_deep(std::string_view command, std::string_view key)
{
    return ArgumentError(fmt::format("invalid args `{}` for command `{}`: nested deeper than {} levels", key,
                                     command, kMaxArgsDepth));
}

void check_args_depth(std::string_view command, std::string_view json)
{
    DepthProbe probe;
    // The result is ignored on purpose of the check: malformed text passes here without an error,
    // and only a breach throws. The last argument, false, lets text after the first complete value
    // go unread.
    ordered_json::sax_parse(json, &probe, ordered_json::input_format_t::json, false);
    if (probe.breach()) throw ArgumentError::nested_too_deep(command, *probe.breach());
}

Args::Args(std::string_view command, std::string_view json)
    : command_(command), parsed_(std::make_unique<Parsed>())
{
    // Runs before the build so that too deep a text is reported by argument name; Builder would
    // merely stop, and the arguments would look missing.
    check_args_depth(command, json);
    Builder builder(*parsed_);
    if (!ordered_json::sax_parse(json, &builder, ordered_json::input_format_t::json, false) ||
        !parsed_->root.is_object()) {
        // A failed parse may leave half a DOM, so all of it is dropped, along with the notes that
        // point into it. For {"a": or [1], required then reports a missing argument and optional
        // gives nullopt.
        parsed_->root = ordered_json::object();
        parsed_->repeated_keys.clear();
    }
}

// Defined here because the header only declares Parsed, and unique_ptr needs the complete type to
// delete it.
Args::~Args() = default;

// Treats null like an absent key. The pointer refers into the DOM and is good only as long as this
// Args. Repeated top-level keys are not refused: the last value counts.
ordered_json const* Args::find(std::string_view key) const
{
    auto const found = parsed_->root.find(std::string(key));
    if (found == parsed_->root.end() || found->is_null()) return nullptr;
    return &*found;
}

template <class T>
T Args::required(std::string_view key) const
{
    auto const* value = find(key);
    if (!value) {
        // present but null: the reader's own type error, as for any other wrong value
        if (parsed_->root.contains(std::string(key))) {
            try {
                // Every Reader used with required refuses null, so this throws, for instance
                // "invalid type: null, expected a boolean".
                return Reader<T>::read(parsed_->root.at(std::string(key)), *parsed_);
            } catch (ValueError const& e) {
                throw invalid_argument(command_, key, e.message);
            }
        }
        throw missing_argument(command_, key);
    }
    try {
        return Reader<T>::read(*value, *parsed_);
    } catch (ValueError const& e) {
        throw invalid_argument(command_, key, e.message);
    }
}

// Absent and null both give nullopt, but a value of the wrong type still throws and is never taken
// as left out.
template <class T>
std::optional<T> Args::optional(std::string_view key) const
{
    auto const* value = find(key);
    if (!value) return std::nullopt;
    try {
        return Reader<T>::read(*value, *parsed_);
    } catch (ValueError const& e) {
        throw invalid_argument(command_, key, e.message);
    }
}

// The argument types that commands accept.
template bool Args::required<bool>(std::string_view) const;
// The templates are defined in this source file, so a type used elsewhere needs a line here as
// well as a Reader; without the line the program doesn't link.
template std::uint8_t Args::required<std::uint8_t>(std::string_view) const;
template std::uint16_t Args::required<std::uint16_t>(std::string_view) const;
template std::uint32_t Args::required<std::uint32_t>(std::string_view) const;
template std::string Args::required<std::string>(std::string_view) const;
template std::vector<std::string> Args::required<std::vector<std::string>>(std::string_view) const;
template std::vector<RenameItemInput> Args::required<std::vector<RenameItemInput>>(std::string_view) const;
// The optional keeps a number left out apart from a 0 that was sent.
template std::optional<std::uint32_t> Args::optional<std::uint32_t>(std::string_view) const;
template std::optional<core::ListedSong> Args::optional<core::ListedSong>(std::string_view) const;
template std::optional<core::ListedPlaylist> Args::optional<core::ListedPlaylist>(std::string_view) const;
// Goes through the vector reader, so one bad song refuses the whole argument.
template std::optional<std::vector<ListedSongInput>> Args::optional<std::vector<ListedSongInput>>(
    std::string_view) const;
template std::optional<core::UploadTextOptions> Args::optional<core::UploadTextOptions>(
    std::string_view) const;
template std::optional<std::pair<std::uint32_t, std::uint32_t>>
    Args::optional<std::pair<std::uint32_t, std::uint32_t>>(std::string_view) const;

}   // namespace sablo::commands
