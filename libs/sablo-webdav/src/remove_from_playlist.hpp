#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/webdav/listing_cache.hpp"

namespace sablo::webdav {

// The song whose entries a removal took out: the one entry its name stood for (the song's
// `occurrence`-th in the playlist), or all of them.
struct RemovedEntries {
    RecordKey song;
    std::optional<std::uint32_t> occurrence;
};

// What a removal did: the entries it took out, or, when the playlist or the name reaches nothing,
// the text that says which.
struct Removal {
    std::optional<RemovedEntries> removed;
    std::string missing;
};

// Takes the named entry out of the playlist, the names resolved through what `cache` remembers the
// share listed; the song file stays. A name the folder listed, or one that carries a number, stands
// for its own entry; a song's plain name the folder never listed stands for every entry of the song.
// Throws SabloError whose text is the failure.
asio::awaitable<Removal> remove_from_playlist(core::Transport& transport, std::string_view playlist,
                                              std::string_view file_name, ListingCache& cache);

}   // namespace sablo::webdav
