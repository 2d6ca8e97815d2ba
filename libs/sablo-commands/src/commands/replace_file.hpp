#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sablo::commands {

// Puts data at path as a whole or not at all: it is written to a new file beside path, flushed to
// disk, then renamed over path, and the folder is flushed so that the rename lasts too. A link to
// a regular file is followed: the file it names is replaced and the link stays. Anything else that
// is not a regular file is refused before anything is written. On failure the new file is removed
// and whatever was at path is left as it was. Answers the system's error text, or the refusal's,
// on failure. Blocks: call on the blocking pool.
std::optional<std::string> replace_file(std::string const& path, std::span<std::uint8_t const> data);

}   // namespace sablo::commands
