#pragma once
#include <optional>
#include <string>

#include "sablo/core/api/playlist.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/webdav/dav_node.hpp"
#include "sablo/webdav/listing_cache.hpp"
#include "sablo/webdav/owned_response.hpp"
#include "sablo/webdav/request_headers.hpp"

namespace sablo::webdav {

// What tells this version of the unit's song from another, as a listing gives it.
FileStamp song_stamp(core::MemUnit mem_unit, core::Song const& song, ListingCache& cache);
FileStamp song_stamp(core::MemUnit mem_unit, core::RioFile const& record, ListingCache& cache);

// The answer of a PUT or DELETE whose If-Match or If-None-Match does not hold for what its URL
// reaches now; nothing when they hold or the request has none. Asked under the same hold of the
// player as the change, so nothing can come between. A DELETE of a URL that reaches nothing is
// left to be answered 404; a folder is tagged as the share last listed it.
asio::awaitable<std::optional<OwnedResponse>> unmet_for_change(DavNode const& node,
                                                               RequestHeaders const& headers, bool may_create,
                                                               core::Transport& transport,
                                                               ListingCache& cache);

}   // namespace sablo::webdav
