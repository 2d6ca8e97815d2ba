/*
 * Previews two title rewrites, slug and strip, without using the context or the player: the titles
 * come from the page's own items. Both commands convert the items to the core's preview type, pass
 * them to the core function and put its result into the shared JSON form.
 */
#include "commands/commands.hpp"
#include "commands/rename_answers.hpp"
#include "sablo/commands/rename_item_input.hpp"
#include "sablo/core/api/rename_preview.hpp"

namespace sablo::commands {
namespace {

std::vector<core::PreviewItem> preview_items(std::vector<RenameItemInput> const& items)
{
    std::vector<core::PreviewItem> previews;
    previews.reserve(items.size());
    for (auto const& item : items)
        previews.push_back({item.file_no, item.mem_unit, item.title});
    return previews;
}

}   // namespace

asio::awaitable<ordered_json> preview_slug(Context&, Args const& args)
{
    auto const items = args.required<std::vector<RenameItemInput>>("items");

    co_return previews_json(core::preview_slug(preview_items(items)));
}

asio::awaitable<ordered_json> preview_strip(Context&, Args const& args)
{
    auto const items = args.required<std::vector<RenameItemInput>>("items");
    // Not const, so that the words can be moved into the core call.
    auto custom_words = args.required<std::vector<std::string>>("customWords");

    co_return previews_json(core::preview_strip(preview_items(items), std::move(custom_words)));
}

}   // namespace sablo::commands
