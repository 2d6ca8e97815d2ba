#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "sablo/core/protocol/requests.hpp"

namespace sablo::core {

enum class ErrorKind { Usb, MagicMismatch, Device, FileNotFound, InsufficientSpace, Parse, Io, Other };

// The device library's one error type; what() is the display text shown to the user.
class SabloError : public std::runtime_error {
public:
    static SabloError usb(std::string_view detail);
    static SabloError magic_mismatch(std::string_view expected, std::string_view got);
    static SabloError device(std::string_view detail);
    static SabloError file_not_found(std::uint32_t file_no);
    static SabloError insufficient_space(std::uint64_t need, std::uint64_t have);
    static SabloError parse(std::string_view detail);
    static SabloError io(std::error_code const& error);
    static SabloError io(std::string_view os_text);
    static SabloError other(std::string_view text);
    // A local file that could not be read for upload, with the system's text.
    static SabloError read_failed(std::string_view os_text);
    // A local path to upload that names a folder, a device or a pipe.
    static SabloError not_a_regular_file(std::string_view path);
    // A local file to upload that changed between the look that measured it and its read.
    static SabloError file_changed(std::string_view path);
    // A local path that reached us with U+FFFD for the bytes of a file name that is not UTF-8.
    static SabloError name_not_utf8(std::string_view path);

    // The particular failures, each text written once in error.cpp. The kind is in the comment.
    static SabloError short_buffer(std::string_view reader, std::size_t got, std::size_t need);   // Parse
    static SabloError short_fidl_header(std::size_t got, std::size_t need);                       // Parse
    static SabloError fidl_field(std::string_view field, std::string_view expected, std::string_view got);
    static SabloError fidl_version(unsigned major, unsigned minor, unsigned expected_major,
                                   unsigned expected_minor);                  // Parse
    static SabloError short_slot_record(std::size_t got, std::size_t need);   // Parse
    static SabloError wrong_magic(std::string_view expected, std::string_view context, std::string_view got,
                                  std::string_view raw_hex);   // MagicMismatch
    static SabloError command_status(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                     std::uint8_t status);                                       // Device
    static SabloError command_unreachable();                                                     // Other
    static SabloError clock_before_epoch(double seconds);                                        // Other
    static SabloError unit_absent(MemUnit mem_unit);                                             // Device
    static SabloError no_room(std::uint64_t need, std::uint64_t free, std::string_view sizes);   // Device
    static SabloError header_template_size(std::string_view operation, std::size_t got, std::size_t need);
    static SabloError block_failed(std::string_view context, std::size_t offset, std::string_view cause);
    static SabloError overwrite_number_too_large(std::uint32_t file_no);   // Device
    // A file whose in-place rewrite could reach another record through the request's 16-bit index.
    static SabloError not_rewritable_in_place(MemUnit mem_unit, std::uint32_t file_no);   // Other
    static SabloError upload_not_found(MemUnit mem_unit, std::uint32_t scanned, std::uint32_t size,
                                       std::uint32_t type, std::uint32_t mod_date,
                                       std::string_view detail);   // Device
    static SabloError file_not_on_unit(std::string_view operation, std::uint32_t file_no, MemUnit mem_unit,
                                       std::string_view why = {});   // Device
    static SabloError download_too_large(std::uint32_t file_no, MemUnit mem_unit, std::uint32_t size,
                                         std::uint64_t capacity);   // Device
    static SabloError download_short(std::uint32_t file_no, MemUnit mem_unit, std::size_t got,
                                     std::uint32_t size);                                     // Device
    static SabloError copy_not_confirmed(std::uint32_t new_file_no, std::uint32_t file_no);   // Device
    static SabloError no_rio_device(std::uint16_t vendor_id,
                                    std::span<std::uint16_t const> product_ids);          // Device
    static SabloError no_usb_device(std::uint16_t vendor_id, std::uint16_t product_id);   // Device
    // A song the user picked from a listing whose number the unit now gives another record, or none.
    static SabloError song_not_as_listed(MemUnit mem_unit, std::uint32_t file_no);   // Other
    // The same for a playlist the user picked.
    static SabloError playlist_not_as_listed(MemUnit mem_unit, std::uint32_t file_no);   // Other
    // A number that holds another type of file than the one asked for: a song where a playlist was
    // named, or the other way round.
    static SabloError wrong_file_type(MemUnit mem_unit, std::uint32_t file_no,
                                      std::uint32_t wanted_type);   // Other
    // A song the caller planned to free whose number the unit now gives another record, or none.
    static SabloError song_changed(MemUnit mem_unit, std::uint32_t file_no);   // Other
    // A song kept because a playlist naming it could not be rewritten; the cause's kind.
    static SabloError playlists_not_updated(SabloError const& cause);
    // A song kept because its playlists on `mem_unit` have no room to be rewritten, even with the
    // room the songs going from that unit give back; says what to free. The cause's kind.
    static SabloError playlists_need_room(SabloError const& cause, MemUnit mem_unit);
    // A song deleted first to make room for its playlists, whose rewrite then failed: entries still
    // name its freed number. The cause's kind.
    static SabloError playlists_not_updated_after_delete(SabloError const& cause);
    // A song whose entries went but whose delete then failed; the cause's kind.
    static SabloError delete_failed_after_playlists(SabloError const& cause);
    // A song no playlist entry can name: its entry would read back as another song.
    static SabloError no_playlist_entry(MemUnit mem_unit, std::uint32_t file_no);   // Other
    // An old song kept because its new copy cannot take its place in a playlist; the copy is gone.
    static SabloError copy_not_in_playlists(std::uint32_t new_file_no, SabloError const& cause);

    // A rename's new copy written, its old copy not freed and the new one not either: the song is
    // on the player twice. The cause's kind.
    static SabloError copy_left_twice(std::uint32_t new_file_no, SabloError const& cause);

    ErrorKind kind() const noexcept { return kind_; }

private:
    SabloError(ErrorKind kind, std::string const& text);
    ErrorKind kind_;
};

}   // namespace sablo::core
