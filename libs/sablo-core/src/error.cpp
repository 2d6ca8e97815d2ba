/*
 * Turns failures into SabloError values with a kind and a finished message; the factories return
 * the error and leave throwing to the caller. Specific ones build on general ones such as device,
 * parse and other, which add the prefix, so a detail must not repeat it. Those that wrap another
 * SabloError keep its kind and put its text at the end or in the middle of their own.
 */
#include "sablo/core/error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/protocol/rio_mem.hpp"

namespace sablo::core {
namespace {

// the units as the window and the share name them; a unit that is neither, by its number
std::string unit_name(MemUnit mem_unit)
{
    if (mem_unit == 0) return "内置存储";
    if (mem_unit == 1) return "SD 卡";
    return fmt::format("内存单元 {}", mem_unit);
}

}   // namespace

SabloError::SabloError(ErrorKind kind, std::string const& text) : std::runtime_error(text), kind_(kind) {}

SabloError SabloError::usb(std::string_view detail)
{
    return {ErrorKind::Usb, fmt::format("USB transport error: {}", detail)};
}

SabloError SabloError::magic_mismatch(std::string_view expected, std::string_view got)
{
    return {ErrorKind::MagicMismatch, fmt::format("magic mismatch: expected {}, got {}", expected, got)};
}

SabloError SabloError::device(std::string_view detail)
{
    return {ErrorKind::Device, fmt::format("device error: {}", detail)};
}

SabloError SabloError::file_not_found(std::uint32_t file_no)
{
    return {ErrorKind::FileNotFound, fmt::format("file not found: fileNo={}", file_no)};
}

SabloError SabloError::insufficient_space(std::uint64_t need, std::uint64_t have)
{
    return {ErrorKind::InsufficientSpace,
            fmt::format("insufficient free space: need {} bytes, have {} bytes", need, have)};
}

SabloError SabloError::parse(std::string_view detail)
{
    return {ErrorKind::Parse, fmt::format("parse error: {}", detail)};
}

// Only the message text is kept; the numeric code is dropped.
SabloError SabloError::io(std::error_code const& error)
{
    return io(error.message());
}

SabloError SabloError::io(std::string_view os_text)
{
    return {ErrorKind::Io, fmt::format("IO error: {}", os_text)};
}

// Adds no prefix, so what() is exactly the text passed in. song_changed depends on this when it
// builds on another error's text.
SabloError SabloError::other(std::string_view text)
{
    return {ErrorKind::Other, std::string(text)};
}

// The kind is Other and not Io, so a caller that branches on the kind does not see this as an IO
// error.
SabloError SabloError::read_failed(std::string_view os_text)
{
    return {ErrorKind::Other, fmt::format("读取文件失败: {}", os_text)};
}

SabloError SabloError::not_a_regular_file(std::string_view path)
{
    return {ErrorKind::Other, fmt::format("读取文件失败: 不是普通文件: {}", path)};
}

// Shares its opening words with read_failed, then says that the file was modified during the
// upload and should be uploaded again.
SabloError SabloError::file_changed(std::string_view path)
{
    return {ErrorKind::Other, fmt::format("读取文件失败: 文件在上传过程中被修改，请重新上传: {}", path)};
}

// Tells the user that the name is not UTF-8, with GBK as an example, and asks for a rename before
// the next try.
SabloError SabloError::name_not_utf8(std::string_view path)
{
    return {
        ErrorKind::Other,
        fmt::format("读取文件失败: 文件名不是 UTF-8 编码（例如 GBK），无法按此名称打开，请重命名后再上传: {}",
                    path)};
}

// With reader "x", 10 bytes got and 20 needed, the text is "parse error: x: buffer too short (got
// 10, need 20)".
SabloError SabloError::short_buffer(std::string_view reader, std::size_t got, std::size_t need)
{
    return parse(fmt::format("{}: buffer too short (got {}, need {})", reader, got, need));
}

SabloError SabloError::short_fidl_header(std::size_t got, std::size_t need)
{
    return parse(fmt::format("parse_fidl: buffer too short for header (got {}, need {})", got, need));
}

SabloError SabloError::fidl_field(std::string_view field, std::string_view expected, std::string_view got)
{
    return parse(fmt::format("parse_fidl: bad {}, expected {}, got {}", field, expected, got));
}

SabloError SabloError::fidl_version(unsigned major, unsigned minor, unsigned expected_major,
                                    unsigned expected_minor)
{
    return parse(fmt::format("parse_fidl: unsupported version {}.{}, expected {}.{}", major, minor,
                             expected_major, expected_minor));
}

SabloError SabloError::short_slot_record(std::size_t got, std::size_t need)
{
    return parse(fmt::format("find_slot_buffer_by_file_no: RIO_FILEI returned {} bytes, need {}", got, need));
}

// Folds the context into the expected part and the raw bytes into the received part, so the kind
// stays MagicMismatch and the text keeps one shape.
SabloError SabloError::wrong_magic(std::string_view expected, std::string_view context, std::string_view got,
                                   std::string_view raw_hex)
{
    return magic_mismatch(fmt::format("{} (context: {})", expected, context),
                          fmt::format("{} (raw: {})", got, raw_hex));
}

// The expected 0x01 is only part of the message; the comparison itself is the caller's.
SabloError SabloError::command_status(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                      std::uint8_t status)
{
    return device(fmt::format("send_command(0x{:02x}, {}, {}): status[0]=0x{:02x} (expected 0x{:02x})",
                              request, value, index, status, 0x01));
}

SabloError SabloError::command_unreachable()
{
    return other("send_command: unreachable");
}

// `seconds` is a distance before 1970, so it should be passed as a positive number.
SabloError SabloError::clock_before_epoch(double seconds)
{
    return other(fmt::format("system time: the clock reads {} s before 1970-01-01 00:00:00 UTC", seconds));
}

// check_free_space throws this when a unit reports a total of zero. Unit 1 gets an extra hint that
// the SD card may not be inserted.
SabloError SabloError::unit_absent(MemUnit mem_unit)
{
    return device(fmt::format("内存单元 {} 不存在{}", mem_unit, mem_unit == 1 ? "（SD 卡未插入？）" : ""));
}

// Both amounts appear twice, as plain bytes and through format_bytes; `sizes` follows the final
// full stop and must read as a sentence of its own.
SabloError SabloError::no_room(std::uint64_t need, std::uint64_t free, std::string_view sizes)
{
    return device(fmt::format("存储空间不足：需要 {} 字节（{}），仅有 {} 字节空闲（{}）。{}", need,
                              format_bytes(need), free, format_bytes(free), sizes));
}

SabloError SabloError::header_template_size(std::string_view operation, std::size_t got, std::size_t need)
{
    return other(fmt::format("{}: header template of {} bytes, need {}", operation, got, need));
}

// The kind becomes Device even when the cause was a magic mismatch, whose text survives only
// inside the message: "device error: upload block at offset 0: magic mismatch: ...".
SabloError SabloError::block_failed(std::string_view context, std::size_t offset, std::string_view cause)
{
    return device(fmt::format("{} at offset {}: {}", context, offset, cause));
}

// Raised before the request is sent, so the player has not been touched at that point.
SabloError SabloError::overwrite_number_too_large(std::uint32_t file_no)
{
    return device(fmt::format("overwrite_file: file number {} does not fit the overwrite request", file_no));
}

// The request carries the low 16 bits alone, so 65541 would land on file 5. The text promises that
// nothing was changed, so this may be thrown only before the first write.
SabloError SabloError::not_rewritable_in_place(MemUnit mem_unit, std::uint32_t file_no)
{
    return other(
        fmt::format("{}上编号 {} 的文件无法原地改写：改写请求只带编号的低 16 "
                    "位，会写到另一个共用这些位的文件上；未做任何更改",
                    unit_name(mem_unit), file_no));
}

// `scanned` counts the files known before the upload plus the new ones seen after it; `detail`
// describes the first of them or says that there were none.
SabloError SabloError::upload_not_found(MemUnit mem_unit, std::uint32_t scanned, std::uint32_t size,
                                        std::uint32_t type, std::uint32_t mod_date, std::string_view detail)
{
    return device(
        fmt::format("上传后未找到文件：memUnit={} 已扫描 {} 个文件，期望 size={} type=0x{:x} modDate={}。{}",
                    mem_unit, scanned, size, type, mod_date, detail));
}

SabloError SabloError::file_not_on_unit(std::string_view operation, std::uint32_t file_no, MemUnit mem_unit,
                                        std::string_view why)
{
    // An empty reason drops the parentheses instead of printing an empty pair.
    if (why.empty())
        return device(fmt::format("{}: file {} not found on memUnit {}", operation, file_no, mem_unit));
    return device(fmt::format("{}: file {} not found on memUnit {} ({})", operation, file_no, mem_unit, why));
}

SabloError SabloError::download_too_large(std::uint32_t file_no, MemUnit mem_unit, std::uint32_t size,
                                          std::uint64_t capacity)
{
    return device(fmt::format(
        "download_file: file {} on memUnit {} claims {} bytes, more than the unit holds ({} bytes)", file_no,
        mem_unit, size, capacity));
}

SabloError SabloError::download_short(std::uint32_t file_no, MemUnit mem_unit, std::size_t got,
                                      std::uint32_t size)
{
    return device(fmt::format("download_file: file {} on memUnit {} ended after {} of {} bytes", file_no,
                              mem_unit, got, size));
}

// Says that the original was kept, so it holds only while the original has not been deleted.
SabloError SabloError::copy_not_confirmed(std::uint32_t new_file_no, std::uint32_t file_no)
{
    return device(
        fmt::format("overwrite_with_fallback: new copy not confirmed (file_no={}), keeping original "
                    "file_no={} (NOT deleted)",
                    new_file_no, file_no));
}

// The vendor id is printed in hex but the joined product ids in decimal: 0x5000 shows as 20480.
SabloError SabloError::no_rio_device(std::uint16_t vendor_id, std::span<std::uint16_t const> product_ids)
{
    return device(fmt::format("no Rio S-Series device found (vid=0x{:04x}, pids=[{}])", vendor_id,
                              fmt::join(product_ids, ", ")));
}

// song_changed reuses this text, so a change of wording here shows there too.
SabloError SabloError::song_not_as_listed(MemUnit mem_unit, std::uint32_t file_no)
{
    return other(fmt::format("播放器上的这首歌曲已变更（{}，编号 {}）", unit_name(mem_unit), file_no));
}

SabloError SabloError::playlist_not_as_listed(MemUnit mem_unit, std::uint32_t file_no)
{
    return other(fmt::format("播放器上的这个歌单已变更（{}，编号 {}）", unit_name(mem_unit), file_no));
}

SabloError SabloError::wrong_file_type(MemUnit mem_unit, std::uint32_t file_no, std::uint32_t wanted_type)
{
    // Anything other than kTypePls is reported as a song.
    auto const wanted = wanted_type == kTypePls ? "歌单" : "歌曲";
    return other(fmt::format("{}上编号 {} 的文件不是{}", unit_name(mem_unit), file_no, wanted));
}

// Appends "not deleted" to the text of song_not_as_listed, so it belongs before the deletion.
SabloError SabloError::song_changed(MemUnit mem_unit, std::uint32_t file_no)
{
    return other(fmt::format("{}，未删除", song_not_as_listed(mem_unit, file_no).what()));
}

// Says that the songs were not deleted, which is true only when the playlists are updated first.
// Keeping the cause's kind lets a caller still tell a USB failure from a device error.
SabloError SabloError::playlists_not_updated(SabloError const& cause)
{
    return {cause.kind(), fmt::format("歌单未能更新，未删除歌曲: {}", cause.what())};
}

// Adds advice to delete other songs on `mem_unit`, which must therefore be the unit holding the
// playlists, not necessarily that of the song.
SabloError SabloError::playlists_need_room(SabloError const& cause, MemUnit mem_unit)
{
    return {cause.kind(),
            fmt::format("歌单未能更新，未删除歌曲: {} 请先删除{}上的其他歌曲，为那里的歌单腾出空间",
                        cause.what(), unit_name(mem_unit))};
}

// For the opposite order: the song is already gone and playlists still have entries pointing to
// it.
SabloError SabloError::playlists_not_updated_after_delete(SabloError const& cause)
{
    return {cause.kind(), fmt::format("歌曲已删除，但歌单未能更新，其中仍有指向它的条目: {}", cause.what())};
}

// The playlists have already lost their entries while the song itself remains on the player.
SabloError SabloError::delete_failed_after_playlists(SabloError const& cause)
{
    return {cause.kind(), fmt::format("已从歌单移除，但删除歌曲失败: {}", cause.what())};
}

SabloError SabloError::no_playlist_entry(MemUnit mem_unit, std::uint32_t file_no)
{
    // On the SD card a number of 16384 or more would be read as another song, and the text says
    // so. The limit is written out in the message, so a change to it must be made here as well.
    if (mem_unit == kSdCard)
        return other(
            fmt::format("SD 卡上编号 {} 的歌曲无法加入歌单：歌单只能指向编号小于 16384 的 SD "
                        "卡歌曲，否则会读成另一首歌曲",
                        file_no));
    return other(
        fmt::format("{}上编号 {} 的歌曲无法加入歌单：编号超出歌单条目的范围", unit_name(mem_unit), file_no));
}

// States that the new copy was deleted and the original kept, so it may be thrown only once that
// cleanup has succeeded.
SabloError SabloError::copy_not_in_playlists(std::uint32_t new_file_no, SabloError const& cause)
{
    return {cause.kind(), fmt::format("新副本（编号 {}）无法写入歌单，已删除新副本，原歌曲保留: {}",
                                      new_file_no, cause.what())};
}

// Here both copies exist: the new one is written and the old one could not be deleted, so the user
// is told that the song is there twice.
SabloError SabloError::copy_left_twice(std::uint32_t new_file_no, SabloError const& cause)
{
    return {cause.kind(), fmt::format("新副本（编号 {}）已写入，旧副本未能删除：这首歌曲在播放器上有两份: {}",
                                      new_file_no, cause.what())};
}

// Names a single product id, in hex, where no_rio_device lists several.
SabloError SabloError::no_usb_device(std::uint16_t vendor_id, std::uint16_t product_id)
{
    return device(fmt::format("no USB device found (vid=0x{:04x}, pid=0x{:04x})", vendor_id, product_id));
}

}   // namespace sablo::core
