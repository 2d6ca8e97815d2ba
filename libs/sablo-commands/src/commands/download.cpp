#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "sablo/commands/progress.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/blocking.hpp"
#include "sablo/core/error.hpp"

namespace sablo::commands {
namespace {

// Creates or empties the file and writes all of data; the system's text on failure.
std::optional<std::string> write_whole_file(std::string const& path, std::vector<std::uint8_t> const& data)
{
    auto const failure = [] { return std::error_code(errno, std::system_category()).message(); };
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failure();
    std::size_t written = 0;
    while (written < data.size()) {
        auto const n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto text = failure();
            ::close(fd);
            return text;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return failure();
    return std::nullopt;
}

}   // namespace

asio::awaitable<ordered_json> download_song(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const unit = args.required<std::uint8_t>("memUnit");
    auto const save_path = args.required<std::string>("savePath");

    std::vector<std::uint8_t> data;
    {
        auto device = co_await ctx.state.device->lock();
        auto downloaded = co_await core::download_file(
            device.transport(), unit, file_no,
            [&events = ctx.events](std::uint32_t received, std::uint32_t total) {
                emit_transfer_progress(events, kDownloadProgress, received, total);
            });
        data = std::move(downloaded.data);
    }
    // the player is free again while the disk is written
    auto const failure = co_await core::run_blocking([&] { return write_whole_file(save_path, data); });
    if (failure) throw core::SabloError::other(fmt::format("写入文件失败: {}", *failure));
    co_return nullptr;
}

}   // namespace sablo::commands
