#include "sablo/core/api/upload_mp3.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/blocking.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"

namespace sablo::core {
namespace {

spdlog::logger& upload_log()
{
    static auto const log = logger("sablo_core::api::upload");
    return *log;
}

bool valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The name the record keeps: the path's last component when it is a plain UTF-8 name.
std::string upload_name(std::filesystem::path const& path)
{
    auto const last = path.filename().native();
    if (last.empty() || last == "." || last == ".." || !valid_utf8(last)) return "unknown.mp3";
    return last;
}

// The whole file, or the system's error text.
std::vector<std::uint8_t> read_whole_file(std::filesystem::path const& path)
{
    auto const fail = [] { return std::system_error(errno, std::system_category()); };
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail();
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        auto const n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto const error = fail();
            ::close(fd);
            throw error;
        }
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    return data;
}

}   // namespace

asio::awaitable<std::uint32_t> upload_mp3(Transport& transport, std::uint8_t unit, std::filesystem::path path,
                                          UploadTextOptions options, ProgressCallback on_progress)
{
    auto const name = upload_name(path);
    upload_log().info("upload_mp3: start mem_unit={} path={} name={}", unit, path.string(), name);

    std::vector<std::uint8_t> data;
    std::optional<std::string> read_error;
    // Named rather than a temporary in the co_await: g++ 12 destroys such temporaries twice.
    auto read = [path] { return read_whole_file(path); };
    try {
        data = co_await run_blocking(std::move(read));
    } catch (std::system_error const& e) {
        read_error = e.code().message();
    }
    if (read_error) {
        upload_log().error("upload_mp3: read file failed: {}", *read_error);
        throw SabloError::other(fmt::format("读取文件失败: {}", *read_error));
    }
    upload_log().info("upload_mp3: file read {} bytes, building header", data.size());

    auto const header = build_upload_header(data, name, options);
    auto const content = std::span<std::uint8_t const>(data).subspan(header.id3v2_size);
    upload_log().info("upload_mp3: header built id3v2_size={} audio_size={} title={} mod_date={}",
                      header.id3v2_size, content.size(), header.record.title, header.record.mod_date);

    co_await check_free_space(transport, unit, content.size());
    upload_log().info("upload_mp3: precheck passed, starting USB upload");

    auto const file_no =
        co_await upload_file(transport, unit, content, header.record, std::nullopt, std::move(on_progress));
    upload_log().info("upload_mp3: success file_no={} name={}", file_no, name);
    co_return file_no;
}

}   // namespace sablo::core
