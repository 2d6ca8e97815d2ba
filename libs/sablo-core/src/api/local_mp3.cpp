#include "sablo/core/api/local_mp3.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>
#include <system_error>

#include "api/id3v2_header.hpp"
#include "api/non_utf8_name.hpp"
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
    auto last = path.filename().native();
    if (last.empty() || last == "." || last == ".." || !text::is_valid_utf8(last)) return "unknown.mp3";
    return last;
}

std::string system_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

[[noreturn]] void fail_read(std::string const& text)
{
    upload_log().error("upload_mp3: read file failed: {}", text);
    throw SabloError::read_failed(text);
}

// An open regular file, closed on every path out.
class RegularFile {
public:
    explicit RegularFile(std::filesystem::path const& path)
    {
        // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer without end
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            auto const error = errno;
            if (error == ENOENT && names_a_non_utf8_file(path)) {
                upload_log().error("upload_mp3: read file failed: the name is not UTF-8");
                throw SabloError::name_not_utf8(path.string());
            }
            fail_read(system_text(error));
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            auto const error = errno;
            ::close(fd_);
            fail_read(system_text(error));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd_);
            upload_log().error("upload_mp3: read file failed: not a regular file");
            throw SabloError::not_a_regular_file(path.string());
        }
        version_ = version_of(st);
    }
    ~RegularFile() { ::close(fd_); }
    RegularFile(RegularFile const&) = delete;
    RegularFile& operator=(RegularFile const&) = delete;

    FileVersion const& version() const noexcept { return version_; }

    // The file's state now, through the same opening.
    FileVersion current_version() const
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) fail_read(system_text(errno));
        return version_of(st);
    }

    // Fills buffer from the current position up to its size or the end of the file; the bytes read.
    std::size_t read(std::span<std::uint8_t> buffer)
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            auto const n = ::read(fd_, buffer.data() + done, buffer.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail_read(system_text(errno));
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    static FileVersion version_of(struct stat const& st)
    {
#if defined(__APPLE__)
        auto const& modified = st.st_mtimespec;
#else
        auto const& modified = st.st_mtim;
#endif
        return {static_cast<std::uint64_t>(st.st_size),
                std::int64_t{modified.tv_sec} * 1'000'000'000 + modified.tv_nsec};
    }

    int fd_ = -1;
    FileVersion version_{};
};

[[noreturn]] void fail_changed(std::filesystem::path const& path)
{
    upload_log().error("upload_mp3: read file failed: the file changed after it was measured");
    throw SabloError::file_changed(path.string());
}

}   // namespace

LocalMp3 inspect_mp3(MemUnit mem_unit, std::filesystem::path path)
{
    LocalMp3 file{std::move(path), {}, 0, 0};
    file.name = upload_name(file.path);
    upload_log().info("upload_mp3: start mem_unit={} path={} name={}", mem_unit, file.path.string(),
                      file.name);
    RegularFile open(file.path);
    file.version = open.version();
    file.file_size = file.version.size;
    std::array<std::uint8_t, 10> head{};
    auto const got = open.read(head);
    file.id3v2_size = id3v2_tag_size(std::span(head).first(got), file.file_size);
    return file;
}

PreparedMp3 read_mp3(LocalMp3 const& file, UploadTextOptions const& options)
{
    PreparedMp3 prepared{file.name, {}, {}};
    RegularFile open(file.path);
    // A tag editor that saved in between would leave a longer tag in front of the sound, and a
    // read cut at the size seen before would lose the sound's end.
    if (open.version() != file.version) fail_changed(file.path);
    try {
        prepared.data.resize(file.file_size);
    } catch (std::bad_alloc const&) {
        fail_read(system_text(ENOMEM));
    }
    auto const got = open.read(prepared.data);
    if (got != prepared.data.size() || open.current_version() != file.version) fail_changed(file.path);
    upload_log().info("upload_mp3: file read {} bytes, building header", prepared.data.size());

    prepared.header = build_upload_header(prepared.data, prepared.name, options);
    upload_log().info("upload_mp3: header built id3v2_size={} audio_size={} title={} mod_date={}",
                      prepared.header.id3v2_size, prepared.content().size(), prepared.header.record.title,
                      prepared.header.record.mod_date);
    return prepared;
}

}   // namespace sablo::core
