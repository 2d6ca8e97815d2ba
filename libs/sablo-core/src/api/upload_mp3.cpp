/*
 * Takes a local MP3 to the player in stages: inspect it, check the free space, read it, check the
 * space again, upload. Inspecting and reading go through run_blocking, so slow disk access does
 * not hold up the coroutine's thread. send_mp3 joins at the second check with a file already
 * prepared. A slot read supplied by the caller is handed down to upload_file, which otherwise
 * scans the unit itself.
 */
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

// `slots` is the caller's read of the unit's slots under the same hold, or none.
asio::awaitable<std::uint32_t> send_checked(Transport& transport, MemUnit mem_unit, PreparedMp3 const& file,
                                            UnitSlots const* slots, ProgressCallback on_progress)
{
    // The content travels on as a span, so `file` must outlive the upload.
    auto const content = file.content();
    // Checks the size that is really sent, which also covers send_mp3, where no earlier check has
    // run.
    co_await check_free_space(transport, mem_unit, content.size());
    upload_log().info("upload_mp3: precheck passed, starting USB upload");

    std::uint32_t file_no = 0;
    // The two overloads differ in who reads the slots; neither call passes a template, so the
    // record is serialised from the prepared header.
    if (slots)
        file_no = co_await upload_file(transport, mem_unit, *slots, content, file.header.record,
                                       std::move(on_progress));
    else
        file_no = co_await upload_file(transport, mem_unit, content, file.header.record, std::nullopt,
                                       std::move(on_progress));
    upload_log().info("upload_mp3: success file_no={} name={}", file_no, file.name);
    co_return file_no;
}

asio::awaitable<std::uint32_t> inspect_and_send(Transport& transport, MemUnit mem_unit,
                                                UnitSlots const* slots, std::filesystem::path path,
                                                UploadTextOptions options, ProgressCallback on_progress)
{
    // Named rather than temporaries in the co_await: g++ 12 destroys such temporaries twice.
    auto inspect = [mem_unit, path] { return inspect_mp3(mem_unit, path); };
    auto const local = co_await run_blocking(std::move(inspect));
    // Turns away a file that cannot fit before its content is read.
    co_await check_free_space(transport, mem_unit, local.content_size());
    // Captures by reference, so this frame must stay alive until read_mp3 has returned.
    auto read = [&local, &options] { return read_mp3(local, options); };
    auto const prepared = co_await run_blocking(std::move(read));
    co_return co_await send_checked(transport, mem_unit, prepared, slots, std::move(on_progress));
}

}   // namespace

asio::awaitable<std::uint32_t> send_mp3(Transport& transport, MemUnit mem_unit, PreparedMp3 const& file,
                                        ProgressCallback on_progress)
{
    co_return co_await send_checked(transport, mem_unit, file, nullptr, std::move(on_progress));
}

asio::awaitable<std::uint32_t> upload_mp3(Transport& transport, MemUnit mem_unit, std::filesystem::path path,
                                          UploadTextOptions options, ProgressCallback on_progress)
{
    co_return co_await inspect_and_send(transport, mem_unit, nullptr, std::move(path), options,
                                        std::move(on_progress));
}

// `slots` is passed on as a pointer: it must stay valid until the upload ends and describe the
// unit as it is just before the write.
asio::awaitable<std::uint32_t> upload_mp3(Transport& transport, MemUnit mem_unit, UnitSlots const& slots,
                                          std::filesystem::path path, UploadTextOptions options,
                                          ProgressCallback on_progress)
{
    co_return co_await inspect_and_send(transport, mem_unit, &slots, std::move(path), options,
                                        std::move(on_progress));
}

}   // namespace sablo::core
