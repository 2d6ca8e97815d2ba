/*
 * Works out what a bulk rename to slugs or to noise-stripped titles would give, without touching a
 * player. Both entry points fix their text options and hand a per-title function to one shared
 * loop, which returns one entry per item, in the order given.
 */
#include "sablo/core/api/rename_preview.hpp"

#include <utility>

#include "sablo/core/api/rename.hpp"
#include "sablo/text/slug.hpp"
#include "sablo/text/strip.hpp"

namespace sablo::core {

namespace {

template <typename Propose>
std::vector<RenamePreview> preview(std::vector<PreviewItem> const& items, Propose&& propose)
{
    std::vector<RenamePreview> previews;
    previews.reserve(items.size());
    for (auto const& item : items) {
        // the title as the record would hold it: a long proposal is cut there
        auto proposed = stored_title(propose(item.title));
        // Compared before the next line moves `proposed` away; a title left as it was still gets
        // its entry, with false.
        bool const changed = proposed != item.title;
        previews.push_back({item.file_no, item.mem_unit, item.title, std::move(proposed), changed});
    }
    return previews;
}

}   // namespace

std::vector<RenamePreview> preview_slug(std::vector<PreviewItem> const& items)
{
    text::SlugOptions const options{.separator = U'-', .keep_other = true, .capitalize = true};
    return preview(items, [&](std::string const& title) { return text::to_slug(title, options); });
}

std::vector<RenamePreview> preview_strip(std::vector<PreviewItem> const& items,
                                         std::vector<std::string> custom_words)
{
    text::StripOptions const options{.custom_words = std::move(custom_words),
                                     .strip_parentheses = true,
                                     .strip_quotes = true,
                                     .strip_quality_tags = true};
    // The lambda borrows `options`, which outlives it because the loop ends before this returns.
    return preview(items, [&](std::string const& title) { return text::strip_noise(title, options); });
}

}   // namespace sablo::core
