#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sablo::webdav {

// One member of a share folder: its name as the player gives it and the number that tells it apart.
struct Member {
    std::string_view name;
    std::uint32_t file_no = 0;
};

// The names the members go by in their folder, in their order, each its own: the first member of
// a name keeps it, and each later one carries its file number before the extension,
// "a (12).mp3"; should that name be taken too, the number is put in once more, "a (12) (12).mp3".
// A folder without a clash keeps every name.
std::vector<std::string> unique_names(std::span<Member const> members);

// The member that goes by `name` in the folder.
std::optional<std::size_t> find_member(std::span<Member const> members, std::string_view name);

}   // namespace sablo::webdav
