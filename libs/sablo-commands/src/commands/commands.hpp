/*
 * Declares the command handlers under one common signature, so that a Handler pointer can hold any
 * of them. Each is a coroutine that takes the context and the call's arguments and answers JSON; a
 * handler with nothing to tell, such as close_device, answers null, and failures leave as
 * exceptions. Both parameters are references, so the caller must keep them alive until the
 * awaitable has finished, not just until the call returns.
 */
#pragma once
// Every command handler, one group per source file. Each reads all its arguments before it
// touches any state, so a bad call never reaches the player.
#include <nlohmann/json.hpp>

#include "sablo/commands/args.hpp"
#include "sablo/commands/context.hpp"
#include "sablo/core/asio.hpp"

namespace sablo::commands {

using nlohmann::ordered_json;
using Handler = asio::awaitable<ordered_json> (*)(Context&, Args const&);

// connection.cpp
asio::awaitable<ordered_json> open_device(Context& ctx, Args const& args);
// Takes vid and pid as 16-bit numbers, the form list_usb_devices answers as vid_num and pid_num.
// The model it answers is built from them: 1 and 255 give "USB 0x0001:0x00ff".
asio::awaitable<ordered_json> open_device_force(Context& ctx, Args const& args);
// Waits for the device lock, so a command that holds the player finishes before the slot is
// emptied.
asio::awaitable<ordered_json> close_device(Context& ctx, Args const& args);
// This query can change state: an open player that is no longer present is closed and the cached
// songs are dropped before the answer is made.
asio::awaitable<ordered_json> is_connected(Context& ctx, Args const& args);
// Works without the device lock, so it can answer while another command holds the player.
asio::awaitable<ordered_json> list_usb_devices(Context& ctx, Args const& args);

// library.cpp
asio::awaitable<ordered_json> list_songs(Context& ctx, Args const& args);
// Reads the player on each call, unlike list_songs, which answers from the cache while that is
// fresh.
asio::awaitable<ordered_json> list_playlists(Context& ctx, Args const& args);
asio::awaitable<ordered_json> get_storage(Context& ctx, Args const& args);
// Takes either a songs list or one fileNo with its memUnit. The list form answers an outcome for
// each song; the single form answers null, or throws when the song was not freed.
asio::awaitable<ordered_json> delete_song(Context& ctx, Args const& args);

// upload.cpp
asio::awaitable<ordered_json> upload_song(Context& ctx, Args const& args);
asio::awaitable<ordered_json> upload_song_batch(Context& ctx, Args const& args);
asio::awaitable<ordered_json> expand_paths(Context& ctx, Args const& args);

// download.cpp
asio::awaitable<ordered_json> download_song(Context& ctx, Args const& args);

// song_detail.cpp
asio::awaitable<ordered_json> get_song_detail(Context& ctx, Args const& args);

// title_preview.cpp
asio::awaitable<ordered_json> preview_slug(Context& ctx, Args const& args);
asio::awaitable<ordered_json> preview_strip(Context& ctx, Args const& args);

// tray_tooltip.cpp
asio::awaitable<ordered_json> update_tray_tooltip(Context& ctx, Args const& args);

// title_edit.cpp
asio::awaitable<ordered_json> rename_song(Context& ctx, Args const& args);
asio::awaitable<ordered_json> repair_song_encoding(Context& ctx, Args const& args);
asio::awaitable<ordered_json> preview_repair_encoding(Context& ctx, Args const& args);

// playlist_edit.cpp
asio::awaitable<ordered_json> create_playlist(Context& ctx, Args const& args);
asio::awaitable<ordered_json> add_song_to_playlist(Context& ctx, Args const& args);

// playlist_songs.cpp
asio::awaitable<ordered_json> list_playlist_songs(Context& ctx, Args const& args);
asio::awaitable<ordered_json> repair_playlist_encoding(Context& ctx, Args const& args);

// batch_title.cpp
asio::awaitable<ordered_json> batch_slug_songs(Context& ctx, Args const& args);
// Requires customWords besides items; the options for parentheses, quotes and quality tags are on
// whatever the words are.
asio::awaitable<ordered_json> batch_strip_songs(Context& ctx, Args const& args);
// Reads no arguments, while its strip counterpart still requires customWords.
asio::awaitable<ordered_json> batch_slug_all_songs(Context& ctx, Args const& args);
asio::awaitable<ordered_json> batch_strip_all_songs(Context& ctx, Args const& args);

// audio_commands.cpp
asio::awaitable<ordered_json> play_song(Context& ctx, Args const& args);
// Answers null once the message is sent, without waiting for playback to change; resume and stop
// do the same.
asio::awaitable<ordered_json> pause_audio(Context& ctx, Args const& args);
asio::awaitable<ordered_json> resume_audio(Context& ctx, Args const& args);
asio::awaitable<ordered_json> stop_audio(Context& ctx, Args const& args);
asio::awaitable<ordered_json> get_playback_state(Context& ctx, Args const& args);

// repair_batch.cpp
asio::awaitable<ordered_json> repair_selected_encoding(Context& ctx, Args const& args);
asio::awaitable<ordered_json> repair_all_songs_encoding(Context& ctx, Args const& args);

// sync/rule_commands.cpp
asio::awaitable<ordered_json> list_sync_rules(Context& ctx, Args const& args);
asio::awaitable<ordered_json> add_sync_rule(Context& ctx, Args const& args);
asio::awaitable<ordered_json> delete_sync_rule(Context& ctx, Args const& args);

// sync/run_sync.cpp
asio::awaitable<ordered_json> run_sync(Context& ctx, Args const& args);

// webdav_server.cpp
asio::awaitable<ordered_json> start_webdav(Context& ctx, Args const& args);
asio::awaitable<ordered_json> stop_webdav(Context& ctx, Args const& args);
asio::awaitable<ordered_json> get_webdav_status(Context& ctx, Args const& args);
asio::awaitable<ordered_json> mount_webdav(Context& ctx, Args const& args);

}   // namespace sablo::commands
