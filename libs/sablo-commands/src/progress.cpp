/*
 * Turns progress counts into small JSON objects and sends them through an EventSink. Sending is
 * best effort: a standard exception from writing the JSON text or from the sink is swallowed, so
 * the caller's work goes on and is not told that an event was lost. Delete and playlist-add events
 * share one payload shape through emit_count, while transfers and renames build their own.
 */
#include "sablo/commands/progress.hpp"

#include <nlohmann/json.hpp>

namespace sablo::commands {
namespace {

void emit_count(EventSink& events, std::string_view name, std::uint64_t current, std::uint64_t total)
{
    nlohmann::ordered_json payload;
    payload["current"] = current;
    payload["total"] = total;
    try {
        events.emit(name, payload.dump());
    } catch (std::exception const&) {
        // a failed send never stops the batch
    }
}

}   // namespace

void emit_transfer_progress(EventSink& events, std::string_view name, std::uint32_t transferred,
                            std::uint32_t total)
{
    nlohmann::ordered_json payload;
    payload["transferred"] = transferred;
    payload["total"] = total;
    try {
        events.emit(name, payload.dump());
    } catch (std::exception const&) {
        // a progress event that cannot be sent never stops the transfer
    }
}

void emit_rename_progress(EventSink& events, RenameProgress const& progress)
{
    nlohmann::ordered_json payload;
    payload["current"] = progress.current;
    payload["total"] = progress.total;
    payload["current_title"] = progress.current_title;
    payload["phase"] = progress.phase;
    try {
        // A title may hold bytes that are not UTF-8, on which a plain dump() throws and the event
        // would be lost. The replace handler writes U+FFFD for them instead; the -1 keeps the text
        // on one line.
        events.emit(kRenameProgress,
                    payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } catch (std::exception const&) {
        // a failed send never stops the batch
    }
}

void emit_delete_progress(EventSink& events, std::uint64_t current, std::uint64_t total)
{
    emit_count(events, kDeleteProgress, current, total);
}

void emit_playlist_add_progress(EventSink& events, std::uint64_t current, std::uint64_t total)
{
    emit_count(events, kPlaylistAddProgress, current, total);
}

}   // namespace sablo::commands
