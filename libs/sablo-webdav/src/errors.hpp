#pragma once
// The share's own failure texts, each written once in errors.cpp.
#include <stdexcept>
#include <string_view>

#include "sablo/core/error.hpp"

namespace sablo::webdav {

// Why start() refused; the command layer passes the text on as it is.
std::runtime_error already_running();
std::runtime_error no_player_to_share();
std::runtime_error bind_failed(std::string_view address, std::string_view os_text);
std::runtime_error server_thread_failed(std::string_view os_text);

// A path of the tree that names nothing on the player.
core::SabloError playlist_not_found(std::string_view name);
core::SabloError song_not_in_playlist();
core::SabloError file_not_found(std::string_view file_name);
core::SabloError song_not_found(std::string_view file_name);
core::SabloError path_not_found();

// A PUT without a body.
core::SabloError empty_upload();

}   // namespace sablo::webdav
