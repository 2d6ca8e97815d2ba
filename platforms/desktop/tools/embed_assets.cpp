// Build-time generator: compresses every file of the front end's build output into one blob and
// writes the C++ table that the executable serves them from.
//
//   sablo-embed-assets --out TABLE.cpp --blob BLOB.bin --manifest MANIFEST.tsv --cache DIR
//                      --root DIST [--fallback DIR] [--file KEY=PATH]...
//
// --fallback is used when DIST has no index.html (the front end has not been built).
// Beside the table go the scripts' hash texts, for a content-security policy.
// --file adds or replaces one entry. Compressed streams are cached by content, so an unchanged
// font is not compressed again when only a script changed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <QByteArrayView>
#include <QCryptographicHash>

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path out;
    fs::path blob;
    fs::path manifest;
    fs::path cache;
    fs::path root;
    fs::path fallback;
    std::vector<std::pair<std::string, fs::path>> files;
};

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(fs::path const& path, std::string const& bytes)
{
    fs::create_directories(path.parent_path());
    auto const temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temp);
    }
    fs::rename(temp, path);
}

std::uint64_t fnv1a(std::string const& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char const c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string compress(std::string const& bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    if (out.empty()) out.resize(bytes.size() + 1024);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<std::uint8_t const*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string compressed_cached(std::string const& bytes, fs::path const& cache)
{
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%zu.br", static_cast<unsigned long long>(fnv1a(bytes)),
                  bytes.size());
    auto const cached = cache / name;
    if (fs::exists(cached)) return read_file(cached);
    auto stream = compress(bytes);
    write_file(cached, stream);
    return stream;
}

// "'sha256-" + Base64 of the SHA-256 digest + "'": a script's source in a content-security policy.
std::string script_hash(std::string const& bytes)
{
    auto const digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    return "'sha256-" + digest.toBase64().toStdString() + "'";
}

// Octal escapes never run into a following digit the way \x does.
std::string cpp_literal(std::string const& text)
{
    std::string out = "\"";
    for (unsigned char const c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The blob's path goes into an assembler string inside a C++ literal: keep it plain.
std::string asm_path(fs::path const& path)
{
    auto text = fs::absolute(path).string();
    if (text.find_first_of("\"\\\n") != std::string::npos)
        throw std::runtime_error("the build folder's path must not hold quotes, backslashes or newlines");
    return text;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--out")
            o.out = value();
        else if (arg == "--blob")
            o.blob = value();
        else if (arg == "--manifest")
            o.manifest = value();
        else if (arg == "--cache")
            o.cache = value();
        else if (arg == "--root")
            o.root = value();
        else if (arg == "--fallback")
            o.fallback = value();
        else if (arg == "--file") {
            auto const spec = value();
            auto const eq = spec.find('=');
            if (eq == std::string::npos || spec.front() != '/')
                throw std::runtime_error("--file wants /KEY=PATH");
            o.files.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
        } else {
            throw std::runtime_error("unknown argument " + arg);
        }
    }
    if (o.out.empty() || o.blob.empty() || o.cache.empty() || o.root.empty())
        throw std::runtime_error("--out, --blob, --cache and --root are required");
    return o;
}

}   // namespace

int main(int argc, char** argv)
try {
    auto const options = parse(argc, argv);

    fs::path root = options.root;
    if (!fs::is_regular_file(root / "index.html")) {
        if (options.fallback.empty()) throw std::runtime_error(root.string() + " has no index.html");
        root = options.fallback;
    }

    std::map<std::string, fs::path> sources;   // key order is the table's lookup order
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        sources["/" + entry.path().lexically_relative(root).generic_string()] = entry.path();
    }
    for (auto const& [key, path] : options.files) {
        if (sources.contains(key))
            std::cerr << "sablo-embed-assets: " << key << " from " << path << " replaces the one in " << root
                      << "\n";
        sources[key] = path;
    }
    if (!sources.contains("/index.html")) throw std::runtime_error("no /index.html to serve");

    std::string blob;
    std::ostringstream entries;
    std::ostringstream manifest;
    std::vector<std::string> hashes;   // in key order, as the table
    for (auto const& [key, path] : sources) {
        auto const bytes = read_file(path);
        auto const stream = compressed_cached(bytes, options.cache);
        entries << "    {" << cpp_literal(key) << ", " << blob.size() << "u, " << stream.size() << "u, "
                << bytes.size() << "u},\n";
        manifest << key << '\t' << fs::absolute(path).string() << '\n';
        blob += stream;
        if (key.ends_with(".js")) hashes.push_back(script_hash(bytes));
    }

    std::ostringstream table;
    table << "// Generated by sablo-embed-assets from " << root.string() << ". Do not edit.\n"
          << "#include <array>\n#include <cstdint>\n\n#include \"asset_table.hpp\"\n\n"
#if defined(__APPLE__)
          << "__asm__(\".const_data\\n.p2align 4\\n.globl _sablo_asset_blob\\n_sablo_asset_blob:\\n"
          << ".incbin \\\"" << asm_path(options.blob) << "\\\"\\n.text\\n\");\n\n"
#else
          << "__asm__(\".pushsection .rodata\\n.balign 16\\n.globl sablo_asset_blob\\n.hidden "
             "sablo_asset_blob\\n"
          << ".type sablo_asset_blob, @object\\nsablo_asset_blob:\\n.incbin \\\"" << asm_path(options.blob)
          << "\\\"\\n.popsection\\n\");\n\n"
#endif
          << "extern \"C\" std::uint8_t const sablo_asset_blob[];\n\n"
          << "namespace sablo::desktop {\nnamespace {\n\n"
          << "constexpr std::array<AssetEntry, " << sources.size() << "> kEntries{{\n"
          << entries.str() << "}};\n\n"
          << "constexpr std::array<std::string_view, " << hashes.size() << "> kScriptHashes{{\n";
    for (auto const& hash : hashes)
        table << "    " << cpp_literal(hash) << ",\n";
    table << "}};\n\n}  // namespace\n\n"
          << "std::span<AssetEntry const> asset_entries()\n{\n    return kEntries;\n}\n\n"
          << "std::span<std::string_view const> script_hashes()\n{\n    return kScriptHashes;\n}\n\n"
          << "std::span<std::uint8_t const> asset_blob()\n{\n    return {sablo_asset_blob, " << blob.size()
          << "u};\n}\n\n}  // namespace sablo::desktop\n";

    write_file(options.blob, blob);
    write_file(options.out, table.str());
    if (!options.manifest.empty()) write_file(options.manifest, manifest.str());
    return 0;
} catch (std::exception const& e) {
    std::cerr << "sablo-embed-assets: " << e.what() << "\n";
    return 1;
}
