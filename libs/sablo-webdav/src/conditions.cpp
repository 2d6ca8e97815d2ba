#include "conditions.hpp"

#include <vector>

#include <boost/beast/http/status.hpp>

#include "errors.hpp"

namespace sablo::webdav {
namespace {

namespace http = boost::beast::http;

struct EntityTag {
    std::string_view opaque;   // with its double quotes
    bool weak = false;
};

struct TagList {
    bool any = false;   // "*"
    std::vector<EntityTag> tags;
};

bool is_space(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// "*" or a comma-separated list of entity tags; an item that is neither counts as no tag, so it
// never matches.
TagList parse_tags(std::string_view text)
{
    TagList list;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (is_space(text[at]) || text[at] == ','))
            ++at;
        if (at >= text.size()) break;
        if (text[at] == '*') {
            list.any = true;
            ++at;
            continue;
        }
        bool const weak = text.substr(at).starts_with("W/");
        auto const open = weak ? at + 2 : at;
        if (open < text.size() && text[open] == '"') {
            auto const close = text.find('"', open + 1);
            if (close == std::string_view::npos) break;
            list.tags.push_back({text.substr(open, close + 1 - open), weak});
            at = close + 1;
        } else {
            // skip what is not a tag, up to the next item
            auto const next = text.find(',', at);
            at = next == std::string_view::npos ? text.size() : next;
        }
    }
    return list;
}

// The share's own tags are strong: a weak one of the same text names the same version only
// for the weak comparison.
bool strong_match(TagList const& list, std::string_view current)
{
    for (auto const& tag : list.tags)
        if (!tag.weak && tag.opaque == current) return true;
    return false;
}

bool weak_match(TagList const& list, std::string_view current)
{
    for (auto const& tag : list.tags)
        if (tag.opaque == current) return true;
    return false;
}

}   // namespace

std::optional<OwnedResponse> unmet_conditions(RequestHeaders const& headers,
                                              std::optional<std::string_view> current, Access access)
{
    auto const failed = [] {
        return OwnedResponse::text(http::status::precondition_failed, std::string(kConditionFailed));
    };
    if (headers.if_match) {
        auto const list = parse_tags(*headers.if_match);
        if (!current || !(list.any || strong_match(list, *current))) return failed();
    }
    if (headers.if_none_match) {
        auto const list = parse_tags(*headers.if_none_match);
        if (current && (list.any || weak_match(list, *current))) {
            if (access == Access::change) return failed();
            return OwnedResponse::empty(http::status::not_modified).with_header("ETag", *current);
        }
    }
    return std::nullopt;
}

}   // namespace sablo::webdav
