#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "sablo/commands/event_sink.hpp"

namespace sablo::commands {

inline constexpr std::string_view kUploadProgress = "upload-progress";
inline constexpr std::string_view kDownloadProgress = "download-progress";
inline constexpr std::string_view kRenameProgress = "rename-progress";
inline constexpr std::string_view kDeleteProgress = "delete-progress";
inline constexpr std::string_view kPlaylistAddProgress = "playlist-add-progress";

// {"transferred": n, "total": m} of the file in hand, to every listener.
void emit_transfer_progress(EventSink& events, std::string_view name, std::uint32_t transferred,
                            std::uint32_t total);

// One step of a title or repair batch.
struct RenameProgress {
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string current_title;
    std::string phase;
};

void emit_rename_progress(EventSink& events, RenameProgress const& progress);

// {"current": n, "total": m} of a batch delete: n of its m songs dealt with.
void emit_delete_progress(EventSink& events, std::uint64_t current, std::uint64_t total);

// {"current": n, "total": m} of a batch adding songs to a playlist: n of its m songs dealt with.
void emit_playlist_add_progress(EventSink& events, std::uint64_t current, std::uint64_t total);

}   // namespace sablo::commands
