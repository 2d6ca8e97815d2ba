#pragma once
#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/webdav/dav_node.hpp"
#include "sablo/webdav/listing_cache.hpp"

namespace sablo::webdav {

// The node's own entry and its children, read from the player; throws SabloError whose text is
// the 404 body. A folder's names resolve through what `cache` remembers it listed; the names this
// listing gives are left in it, unshown, for the caller to remember once it shows them.
asio::awaitable<Listing> propfind_listing(DavNode const& node, core::Transport& transport,
                                          ListingCache& cache);

}   // namespace sablo::webdav
