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
#include "sablo/text/utf8.hpp"

namespace sablo::core {
namespace {

spdlog::logger& upload_log()
{
    static auto const log = logger("sablo_core::api::upload");
    return *log;
}

// The name the record keeps: the path's last component when it is a plain UTF-8 name.
std::string upload_name(std::filesystem::path const& path)
{
    auto const last = path.filename().native();
    if (last.empty() || last == "." || last == ".." || !text::is_valid_utf8(last)) return "unknown.mp3";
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
