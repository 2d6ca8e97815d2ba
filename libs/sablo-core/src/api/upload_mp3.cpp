#include "sablo/core/api/upload_mp3.hpp"

#include <optional>

#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/api/upload_header.hpp"
#include "sablo/core/blocking.hpp"
#include "sablo/core/log.hpp"

namespace sablo::core {
namespace {

spdlog::logger& upload_log()
{
    static auto const log = logger("sablo_core::api::upload");
    return *log;
}

}   // namespace

asio::awaitable<std::uint32_t> send_mp3(Transport& transport, MemUnit mem_unit, PreparedMp3 const& file,
                                        ProgressCallback on_progress)
{
    auto const content = file.content();
    co_await check_free_space(transport, mem_unit, content.size());
    upload_log().info("upload_mp3: precheck passed, starting USB upload");

    auto const file_no = co_await upload_file(transport, mem_unit, content, file.header.record, std::nullopt,
                                              std::move(on_progress));
    upload_log().info("upload_mp3: success file_no={} name={}", file_no, file.name);
    co_return file_no;
}

asio::awaitable<std::uint32_t> upload_mp3(Transport& transport, MemUnit mem_unit, std::filesystem::path path,
                                          UploadTextOptions options, ProgressCallback on_progress)
{
    // Named rather than temporaries in the co_await: g++ 12 destroys such temporaries twice.
    auto inspect = [mem_unit, path] { return inspect_mp3(mem_unit, path); };
    auto const local = co_await run_blocking(std::move(inspect));
    co_await check_free_space(transport, mem_unit, local.content_size());
    auto read = [&local, &options] { return read_mp3(local, options); };
    auto const prepared = co_await run_blocking(std::move(read));
    co_return co_await send_mp3(transport, mem_unit, prepared, std::move(on_progress));
}

}   // namespace sablo::core
