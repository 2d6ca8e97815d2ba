#pragma once
#include <string_view>

#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/webdav/listing_cache.hpp"

namespace sablo::webdav {

// Takes every entry of the named song out of the playlist, the names resolved through what `cache`
// remembers the share listed; the song file stays. Returns the song's record; throws SabloError whose
// text is the failure.
asio::awaitable<RecordKey> remove_from_playlist(core::Transport& transport, std::string_view playlist,
                                                std::string_view file_name, ListingCache& cache);

}   // namespace sablo::webdav
