/*
 * Builds the entries of a PROPFIND answer and writes them as multistatus XML. The PropEntry
 * factories fill in type, tag and date for a folder or a file; append_entry escapes and writes one
 * entry, and build_multistatus_xml wraps the resource's own entry and, unless the depth is zero,
 * its children. Things without a date of their own share one base time, fixed at first use, so
 * their dates do not move between answers while the process runs.
 */
#include "sablo/webdav/prop_entry.hpp"

#include <array>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

namespace sablo::webdav {

std::uint64_t date_base_seconds()
{
    static std::once_flag once;
    static std::uint64_t base = 0;
    // call_once lets concurrent first callers agree on one value. A clock set before 1970 gives a
    // base of 0 instead of wrapping to a huge unsigned number.
    std::call_once(once, [] {
        auto const since = std::chrono::system_clock::now().time_since_epoch();
        auto const secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        base = secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
    });
    return base;
}

namespace {

std::uint64_t folder_hash(std::string_view href) noexcept
{
    // The hash depends only on the href's bytes, with unsigned overflow wrapping as defined, so a
    // folder keeps its tag from run to run. Changing either constant would change the tags clients
    // already hold.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (auto const c : href)
        h = h * 0x100000001b3ULL + static_cast<unsigned char>(c);
    return h;
}

bool is_leap(std::uint64_t year) noexcept
{
    // Century years are leap only when 400 divides them: 2000 is, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// An href's '%' already begins the escape of a name's own '%' or '/' (path_segment).
bool is_kept(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == '_' || c == '~' || c == '%';
}

// Works byte by byte on a path in normalized form. A space, 0x20, becomes "%20", and each byte of
// a multi-byte UTF-8 character gets its own escape. Escaping '%' again would turn "%2F" into
// "%252F", which names something else.
void append_encoded_href(std::string& out, std::string_view href)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (auto const ch : href) {
        // Where char is signed, a byte above 0x7F would be negative and index outside kHex.
        auto const c = static_cast<unsigned char>(ch);
        if (is_kept(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
}

// XML 1.0 admits no C0 control but tab, line feed and carriage return; one of them would make
// clients drop the whole answer, so it is shown as U+FFFD.
bool is_forbidden_in_xml(unsigned char c) noexcept
{
    // The parameter is unsigned so that the bytes of UTF-8 characters, 0x80 and up, do not compare
    // as less than 0x20.
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Quotes are left alone, since the text goes into element content and not into an attribute.
void append_escaped_name(std::string& out, std::string_view name)
{
    for (auto const ch : name) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                if (is_forbidden_in_xml(static_cast<unsigned char>(ch)))
                    out += "\xEF\xBF\xBD";
                else
                    out.push_back(ch);
        }
    }
}

void append_entry(std::string& out, PropEntry const& entry)
{
    out += "  <D:response>\n    <D:href>";
    append_encoded_href(out, entry.href);
    out += "</D:href>\n    <D:propstat>\n      <D:prop>\n        <D:resourcetype>";
    if (entry.is_collection) out += "<D:collection/>";
    out += "</D:resourcetype>\n        <D:displayname>";
    append_escaped_name(out, entry.display_name);
    out += "</D:displayname>\n        ";
    if (!entry.is_collection)
        fmt::format_to(std::back_inserter(out), "<D:getcontentlength>{}</D:getcontentlength>",
                       entry.content_length);
    out += "\n        ";
    // The type, the date and the tag are written unescaped, so whoever fills a PropEntry must
    // supply text that is already valid in XML.
    if (!entry.content_type.empty()) {
        out += "<D:getcontenttype>";
        out += entry.content_type;
        out += "</D:getcontenttype>";
    }
    out += "\n        <D:getlastmodified>";
    out += entry.last_modified;
    out += "</D:getlastmodified>\n        <D:getetag>";
    out += entry.etag;
    out +=
        "</D:getetag>\n      </D:prop>\n      <D:status>HTTP/1.1 200 OK</D:status>\n    </D:propstat>\n  "
        "</D:response>\n";
}

}   // namespace

PropEntry PropEntry::collection(std::string href, std::string display_name)
{
    // The tag is computed before href is moved into the entry; afterwards there would be nothing
    // left to hash.
    auto etag = fmt::format("\"dir-{}\"", folder_hash(href));
    return PropEntry{
        std::move(href), std::move(display_name), {}, format_http_date(), std::move(etag), 0, true};
}

PropEntry PropEntry::collection(std::string href, std::string display_name, std::string etag,
                                std::string last_modified)
{
    return PropEntry{
        std::move(href), std::move(display_name), {}, std::move(last_modified), std::move(etag), 0, true};
}

PropEntry PropEntry::file(std::string href, std::string display_name, FileStamp const& stamp)
{
    return PropEntry{std::move(href),
                     std::move(display_name),
                     "audio/mpeg",
                     file_last_modified(stamp),
                     file_etag(stamp),
                     stamp.size,
                     false};
}

// Number 7, size 1000, date 20, time 3 and mark 0 give "file-7-1000-20-3-0", quotes included, as
// HTTP wants an entity tag quoted.
std::string file_etag(FileStamp const& stamp)
{
    // a song stored later under a freed number differs in its mark if not in its date or length, one
    // rewritten in place in its date
    return fmt::format("\"file-{}-{}-{}-{}-{}\"", stamp.file_no, stamp.size, stamp.mod_date, stamp.time,
                       stamp.frees_of_number);
}

std::string file_last_modified(FileStamp const& stamp)
{
    // A date of 0 means the record has none, and the base time is shown instead of 1 January 1970.
    return stamp.mod_date != 0 ? format_http_date(stamp.mod_date) : format_http_date();
}

std::string format_http_date()
{
    return format_http_date(date_base_seconds());
}

// Takes seconds since 1970 in UTC and counts whole years, then whole months, off the days. For
// 5097600 seconds there are 59 days: 1970 is not used up, January takes 31, February 28, and 0
// remain, which gives "Sun, 01 Mar 1970 00:00:00 GMT".
std::string format_http_date(std::uint64_t seconds)
{
    static constexpr std::array<char const*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<char const*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto days = seconds / 86400;
    auto const rest = seconds % 86400;
    // Day 0 was a Thursday, index 4 in the table.
    auto const weekday = kWeekdays[(days + 4) % 7];
    std::uint64_t year = 1970;
    while (days >= (is_leap(year) ? 366u : 365u)) {
        days -= is_leap(year) ? 366 : 365;
        ++year;
    }
    std::array<std::uint64_t, 12> const lengths = {
        31, is_leap(year) ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::size_t month = 0;
    // The month cannot run past December, because the loop above leaves fewer days than the year
    // has.
    while (days >= lengths[month]) {
        days -= lengths[month];
        ++month;
    }
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", weekday, days + 1, kMonths[month], year,
                       rest / 3600, (rest % 3600) / 60, rest % 60);
}

std::string prop_entry_xml(PropEntry const& entry)
{
    std::string out;
    append_entry(out, entry);
    return out;
}

std::string build_multistatus_xml(PropEntry const& own, std::span<PropEntry const> children, bool depth_zero)
{
    std::string out;
    // An estimate per entry that saves reallocations; longer entries still fit, as the string
    // grows.
    out.reserve(600 * (1 + (depth_zero ? 0 : children.size())));
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
    append_entry(out, own);
    // Callers may pass a cached listing's children even for Depth 0; they are left out here.
    if (!depth_zero)
        for (auto const& child : children)
            append_entry(out, child);
    out += "</D:multistatus>\n";
    return out;
}

}   // namespace sablo::webdav
