/*
 * Checks the embedded asset table from three sides. The compiled-in table is compared with the
 * source files listed in the build's manifest, and its script hashes with digests computed from
 * the served bytes. The generator is then run as a separate program on a small folder, so that
 * hashing can be observed when a file changes. The remaining tests cover exact key lookup, the
 * mapping of the root path, damaged compressed streams and content types.
 */
#include "asset_table.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QByteArray>
#include <QCryptographicHash>

namespace sablo::desktop {
namespace {

using ::testing::Optional;

std::string read_file(std::string const& path)
{
    // A file that cannot be opened yields an empty string, not an error; the callers notice
    // through their own checks, such as the one for an empty manifest.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// key → source file, as the build wrote it beside the table.
std::map<std::string, std::string> manifest()
{
    std::map<std::string, std::string> sources;
    std::istringstream lines(read_file(SABLO_ASSET_MANIFEST));
    std::string line;
    while (std::getline(lines, line)) {
        // The key ends at the first tab and the rest of the line is the path, so a path may itself
        // contain tabs; lines without a tab are skipped.
        auto const tab = line.find('\t');
        if (tab != std::string::npos) sources[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return sources;
}

TEST(AssetTable, EveryEntryDecompressesToItsFile)
{
    auto const sources = manifest();
    ASSERT_FALSE(sources.empty());
    std::set<std::string> keys;
    for (auto const& entry : asset_entries()) {
        SCOPED_TRACE(std::string(entry.key));
        keys.insert(std::string(entry.key));
        auto const source = sources.find(std::string(entry.key));
        // Has to be an ASSERT: source is dereferenced on the next line, which an end iterator
        // would not allow.
        ASSERT_NE(source, sources.end());
        auto const expected = read_file(source->second);
        EXPECT_EQ(entry.size, expected.size());
        // Compression can make a tiny or incompressible file slightly larger, so up to 15 extra
        // bytes are accepted: a 10-byte file may be stored in 25 bytes but not in 26.
        EXPECT_LT(entry.stored_size, entry.size + 16) << "stored bytes are not compressed";
        auto const served = read_asset(entry.key);
        ASSERT_TRUE(served.has_value());
        EXPECT_TRUE(*served == expected) << "served bytes differ from the built file";
    }
    std::set<std::string> manifest_keys;
    for (auto const& [key, path] : sources)
        manifest_keys.insert(key);
    // The loop proves that each table key is in the manifest; comparing the sets also catches a
    // manifest file that never reached the table.
    EXPECT_EQ(keys, manifest_keys);
    EXPECT_TRUE(keys.contains("/index.html"));
    EXPECT_TRUE(keys.contains("/fonts/CJKSubset.ttf"));
}

TEST(AssetTable, EachScriptHasTheHashTextOfItsServedBytesInKeyOrder)
{
    std::vector<std::string> expected;
    // The expected list follows the table's order and the vectors are compared element by element,
    // so a correct hash in the wrong place fails too.
    for (auto const& entry : asset_entries()) {
        if (!entry.key.ends_with(".js")) continue;
        auto const script = read_asset(entry.key);
        ASSERT_TRUE(script.has_value()) << entry.key;
        auto const digest =
            QCryptographicHash::hash(QByteArray::fromStdString(*script), QCryptographicHash::Sha256);
        expected.push_back("'sha256-" + digest.toBase64().toStdString() + "'");
    }
    ASSERT_FALSE(expected.empty()) << "the front end's scripts are not in the table";
    std::vector<std::string> const hashes(script_hashes().begin(), script_hashes().end());
    EXPECT_EQ(hashes, expected);
    for (auto const& hash : hashes)
        EXPECT_EQ(hash.size(), 53u) << hash;
}

// The hash texts of the table that the generator wrote, in their order.
std::vector<std::string> generated_hashes(std::filesystem::path const& table)
{
    // The 256 bits of a digest fill 43 Base64 characters, 6 bits in each and the last one partly,
    // and one = pads the text to 44.
    static std::regex const hash_text("'sha256-[A-Za-z0-9+/]{43}='");
    auto const text = read_file(table.string());
    std::vector<std::string> hashes;
    for (std::sregex_iterator it(text.begin(), text.end(), hash_text), end; it != end; ++it)
        hashes.push_back(it->str());
    return hashes;
}

TEST(AssetTable, TheBuildHashesEveryScriptAfreshAndNothingElse)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder;
    // remove_all clears what an earlier run with the same id may have left.
    auto const dir = fs::temp_directory_path() / ("sablo-embed-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "dist/assets");
    auto const write = [&](std::string const& name, std::string const& text) {
        std::ofstream(dir / "dist" / name, std::ios::binary | std::ios::trunc) << text;
    };
    // The page and the style sheet are there to show that files other than scripts get no hash.
    // b.js is written before a.js, so the expected order cannot come from the order of writing.
    write("index.html", "<!doctype html><script type=module src=/assets/b.js></script>\n");
    write("assets/b.js", "export const a = 1;\n");
    write("assets/a.js", "console.log(\"b\");\n");
    write("assets/style.css", "body{}\n");
    auto const table = dir / "asset_data.cpp";
    // Both runs use this same command, and so the same cache folder, which is what gives the
    // second run the chance to reuse a stale result.
    auto const command = std::string(SABLO_EMBED_ASSETS) + " --out " + table.string() + " --blob " +
                         (dir / "assets.bin").string() + " --cache " + (dir / "cache").string() + " --root " +
                         (dir / "dist").string();

    // Digests from another SHA-256 implementation, in key order: a.js, then b.js.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(generated_hashes(table),
              (std::vector<std::string>{"'sha256-U7RWnh7VzH/2Lm2syO8Pg8hIHXuNqHmMmk2abBNoS9M='",
                                        "'sha256-A37NHbOMIwwkh4fmD9e/wMsBAbGHtZU1tudIO+di01A='"}));

    // One character changes and the file keeps its length, so a cache that compared names or sizes
    // alone would return the old hash. The hash of a.js must stay the same.
    write("assets/b.js", "export const a = 2;\n");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(generated_hashes(table),
              (std::vector<std::string>{"'sha256-U7RWnh7VzH/2Lm2syO8Pg8hIHXuNqHmMmk2abBNoS9M='",
                                        "'sha256-55Qb6ooxgAkF2vtsgF7gXwkMZBFjiA8O88/XMvG8htI='"}));
    fs::remove_all(dir);
}

TEST(AssetTable, AnswersNothingForPathsNotInTheTable)
{
    // Keys match exactly: a missing leading slash, other letter case, a trailing slash, dot
    // segments, a folder name or an added suffix all find nothing. The empty path finds nothing
    // here either, since mapping it to the page is the work of asset_key_for_path.
    for (auto const* key : {"/missing.js", "index.html", "/INDEX.HTML", "/index.html/", "/../index.html",
                            "/assets", "", "/fonts/CJKSubset.ttf.br"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(read_asset(key), std::nullopt);
    }
}

TEST(AssetTable, MapsTheRootToThePage)
{
    EXPECT_EQ(asset_key_for_path(""), "/index.html");
    EXPECT_EQ(asset_key_for_path("/"), "/index.html");
    EXPECT_EQ(asset_key_for_path("/assets/app.js"), "/assets/app.js");
    EXPECT_EQ(asset_key_for_path("/index.html"), "/index.html");
}

TEST(AssetTable, RefusesDamagedStreams)
{
    auto const page = find_asset("/index.html");
    ASSERT_TRUE(page.has_value());
    auto const stream = asset_blob().subspan(page->offset, page->stored_size);
    // The hint of 0 is below the real size, so the output has to grow beyond it during
    // decompression.
    ASSERT_TRUE(brotli_decompress(stream, 0).has_value()) << "a size hint too small must still work";

    // Without its last byte the stream is incomplete, and the result must be nothing, not the part
    // decoded so far.
    std::vector<std::uint8_t> cut(stream.begin(), stream.end() - 1);
    EXPECT_EQ(brotli_decompress(cut, page->size), std::nullopt);

    // The stream itself is whole here; the one byte left over after its end is enough for a
    // refusal.
    std::vector<std::uint8_t> trailing(stream.begin(), stream.end());
    trailing.push_back(0x00);
    EXPECT_EQ(brotli_decompress(trailing, page->size), std::nullopt);

    std::vector<std::uint8_t> garbage(64, 0xFF);
    EXPECT_EQ(brotli_decompress(garbage, 64), std::nullopt);
}

TEST(AssetTable, ContentTypesByExtension)
{
    struct Case {
        char const* key;
        char const* type;
    };
    // In /assets.d/noext the dot belongs to the folder, so the file has no extension and gets the
    // same fallback type as /README and the unknown extension.
    for (auto const& c : std::vector<Case>{
             {"/index.html", "text/html"},
             {"/assets/index-BDlFvtcE.js", "text/javascript"},
             {"/assets/chunk.mjs", "text/javascript"},
             {"/assets/index-DYqBApPa.css", "text/css"},
             {"/fonts/CJKSubset.ttf", "font/ttf"},
             {"/fonts/x.woff2", "font/woff2"},
             {"/favicon.svg", "image/svg+xml"},
             {"/icon.png", "image/png"},
             {"/manifest.json", "application/json"},
             {"/README", "application/octet-stream"},
             {"/assets.d/noext", "application/octet-stream"},
             {"/x.unknown", "application/octet-stream"},
         }) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(content_type_for(c.key), c.type);
    }
}

}   // namespace
}   // namespace sablo::desktop
