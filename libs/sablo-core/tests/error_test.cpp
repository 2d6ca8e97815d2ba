/*
 * Pins the exact text and kind that each way of making an error yields. Both tests are tables: an
 * error is built through its factory function, then its message is compared with the expected
 * wording, so a change of wording has to be made here as well.
 */
#include "sablo/core/error.hpp"

#include <gmock/gmock.h>

namespace sablo::core {
namespace {

// Covers the prefix each kind puts before its payload, and the order of the numbers:
// `insufficient_space(5000, 4096)` must read as 5000 needed and 4096 present.
TEST(SabloError, DisplaysEachKindWithItsPayload)
{
    struct Case {
        SabloError error;
        ErrorKind kind;
        std::string_view text;
    };
    // `other` adds no prefix, so an empty payload gives an empty message.
    std::vector<Case> const cases = {
        {SabloError::usb("bulk_in: LIBUSB_ERROR_PIPE"), ErrorKind::Usb,
         "USB transport error: bulk_in: LIBUSB_ERROR_PIPE"},
        {SabloError::magic_mismatch("SRIODELS (context: delete init)", "SRIODATA (raw: 5352494f44415441)"),
         ErrorKind::MagicMismatch,
         "magic mismatch: expected SRIODELS (context: delete init), got SRIODATA (raw: 5352494f44415441)"},
        {SabloError::device("send_command(0x69, 0, 17): status[0]=0x00 (expected 0x01)"), ErrorKind::Device,
         "device error: send_command(0x69, 0, 17): status[0]=0x00 (expected 0x01)"},
        {SabloError::file_not_found(7), ErrorKind::FileNotFound, "file not found: fileNo=7"},
        {SabloError::insufficient_space(5000, 4096), ErrorKind::InsufficientSpace,
         "insufficient free space: need 5000 bytes, have 4096 bytes"},
        {SabloError::parse("buffer too short"), ErrorKind::Parse, "parse error: buffer too short"},
        {SabloError::io(std::make_error_code(std::errc::no_such_file_or_directory)), ErrorKind::Io,
         "IO error: No such file or directory"},
        {SabloError::other(""), ErrorKind::Other, ""},
        {SabloError::other("send_command: unreachable"), ErrorKind::Other, "send_command: unreachable"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        // With a `string_view` on one side the characters are compared, not the pointers.
        EXPECT_EQ(c.error.what(), c.text);
    }
}

// Each unit by the name the window gives it; a unit that is neither, by the number it came with.
TEST(SabloError, NamesTheUnitAsGiven)
{
    struct Case {
        SabloError error;
        std::string_view text;
    };
    // The first argument is the memory unit and the second the number on it. Units 0 and 1 have
    // names; 5 has none and must appear as a number instead of passing for one of the two.
    std::vector<Case> const cases = {
        {SabloError::song_not_as_listed(0, 2), "播放器上的这首歌曲已变更（内置存储，编号 2）"},
        {SabloError::song_not_as_listed(1, 4), "播放器上的这首歌曲已变更（SD 卡，编号 4）"},
        {SabloError::song_not_as_listed(5, 9), "播放器上的这首歌曲已变更（内存单元 5，编号 9）"},
        {SabloError::playlist_not_as_listed(5, 3), "播放器上的这个歌单已变更（内存单元 5，编号 3）"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.error.what(), c.text);
}

}   // namespace
}   // namespace sablo::core
