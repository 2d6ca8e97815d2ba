#include <map>
#include <regex>

#include <fmt/format.h>

#include "loopback_fixture.hpp"

namespace sablo::webdav {
namespace {

// litmus's verdict per "suite/test": pass, FAIL or SKIPPED. A test's name comes before its verdict,
// with warnings in between.
std::map<std::string, std::string> verdicts(std::string const& output)
{
    static std::regex const token(R"(-> running `([a-z]+)'|(\d+\. [a-z_0-9]+)\.+|\b(pass|FAIL|SKIPPED)\b)");
    std::map<std::string, std::string> found;
    std::string suite;
    std::string test;
    for (std::sregex_iterator it(output.begin(), output.end(), token), end; it != end; ++it) {
        auto const& match = *it;
        if (match[1].matched)
            suite = match[1];
        else if (match[2].matched)
            test = match[2];
        else if (!test.empty())
            found.try_emplace(fmt::format("{}/{}", suite, test), match[3]);
    }
    return found;
}

TEST(Litmus, PlaylistsRootAnswersAsPinned)
{
    test::LoopbackShare share;
    share.seed_library();
    share.start();
    auto const folder =
        std::filesystem::temp_directory_path() / fmt::format("sablo-litmus-{}-{}", ::getpid(), share.port);
    std::filesystem::create_directories(folder);
    auto const run = test::run_program({"litmus", "--keep-going", share.url("/歌单/")}, folder);
    std::filesystem::remove_all(folder);
    // Everything that needs a file below a playlist, a nested collection, a request body, locks or
    // properties fails by design; the rest passes or is skipped after a failed set-up.
    std::map<std::string, std::string> const pinned = {
        {"basic/0. init", "pass"},
        {"basic/1. begin", "pass"},
        {"basic/10. mkcol", "FAIL"},   // collections exist only directly under /歌单/: 403
        {"basic/11. mkcol_again", "SKIPPED"},
        {"basic/12. delete_coll", "SKIPPED"},
        {"basic/13. mkcol_no_parent", "pass"},
        {"basic/14. mkcol_with_body", "FAIL"},   // MKCOL does not read its body
        {"basic/15. finish", "pass"},
        {"basic/2. options", "pass"},
        {"basic/3. put_get",
         "FAIL"},   // a file below a playlist folder is a playlist song: 403, no replacing PUT
        {"basic/4. put_get_utf8_segment", "FAIL"},   // the same
        {"basic/5. put_no_parent", "pass"},
        {"basic/6. mkcol_over_plain", "SKIPPED"},
        {"basic/7. delete", "SKIPPED"},
        {"basic/8. delete_null", "pass"},
        {"basic/9. delete_fragment", "FAIL"},   // its collection is a MKCOL below a playlist: 403
        {"copymove/0. init", "pass"},
        {"copymove/1. begin", "pass"},
        {"copymove/10. move_coll", "FAIL"},   // MKCOL below a playlist: 403
        {"copymove/11. move_cleanup", "pass"},
        {"copymove/12. finish", "pass"},
        {"copymove/2. copy_init", "FAIL"},   // PUT below a playlist folder: 403
        {"copymove/3. copy_simple", "SKIPPED"},
        {"copymove/4. copy_overwrite", "SKIPPED"},
        {"copymove/5. copy_nodestcoll", "SKIPPED"},
        {"copymove/6. copy_cleanup", "pass"},
        {"copymove/7. copy_coll", "FAIL"},      // MKCOL below a playlist: 403
        {"copymove/8. copy_shallow", "FAIL"},   // MKCOL below a playlist: 403
        {"copymove/9. move", "FAIL"},           // PUT below a playlist folder: 403
        {"http/0. init", "pass"},
        {"http/1. begin", "pass"},
        {"http/2. expect100", "pass"},
        {"http/3. finish", "pass"},
        {"locks/0. init", "pass"},
        {"locks/1. begin", "pass"},
        {"locks/10. notowner_lock", "SKIPPED"},
        {"locks/11. owner_modify", "SKIPPED"},
        {"locks/12. notowner_modify", "SKIPPED"},
        {"locks/13. notowner_lock", "SKIPPED"},
        {"locks/14. copy", "SKIPPED"},
        {"locks/15. cond_put", "SKIPPED"},
        {"locks/16. fail_cond_put", "SKIPPED"},
        {"locks/17. cond_put_with_not", "SKIPPED"},
        {"locks/19. complex_cond_put", "SKIPPED"},
        {"locks/2. options", "pass"},
        {"locks/20. fail_complex_cond_put", "SKIPPED"},
        {"locks/21. unlock", "SKIPPED"},
        {"locks/23. lock_shared", "FAIL"},   // LOCK is not served: 405
        {"locks/24. notowner_modify", "SKIPPED"},
        {"locks/25. notowner_lock", "SKIPPED"},
        {"locks/26. owner_modify", "SKIPPED"},
        {"locks/27. double_sharedlock", "SKIPPED"},
        {"locks/28. notowner_modify", "SKIPPED"},
        {"locks/29. notowner_lock", "SKIPPED"},
        {"locks/3. precond", "pass"},
        {"locks/30. unlock", "SKIPPED"},
        {"locks/31. prep_collection", "FAIL"},   // MKCOL below a playlist: 403
        {"locks/32. lock_collection", "FAIL"},   // LOCK is not served: 405
        {"locks/33. owner_modify", "SKIPPED"},
        {"locks/34. notowner_modify", "SKIPPED"},
        {"locks/35. refresh", "SKIPPED"},
        {"locks/36. indirect_refresh", "SKIPPED"},
        {"locks/37. unlock", "SKIPPED"},
        {"locks/38. unmapped_lock", "FAIL"},   // LOCK is not served: 405
        {"locks/39. unlock", "SKIPPED"},
        {"locks/4. init_locks", "pass"},
        {"locks/40. finish", "pass"},
        {"locks/5. put", "FAIL"},         // PUT below a playlist folder: 403
        {"locks/6. lock_excl", "FAIL"},   // LOCK is not served: 405
        {"locks/7. discover", "SKIPPED"},
        {"locks/8. refresh", "SKIPPED"},
        {"locks/9. notowner_modify", "SKIPPED"},
        {"props/0. init", "pass"},
        {"props/1. begin", "pass"},
        {"props/10. propget", "SKIPPED"},
        {"props/11. propdeletes", "SKIPPED"},
        {"props/12. propget", "SKIPPED"},
        {"props/13. propreplace", "SKIPPED"},
        {"props/14. propget", "SKIPPED"},
        {"props/15. propnullns", "SKIPPED"},
        {"props/16. propget", "SKIPPED"},
        {"props/17. prophighunicode", "SKIPPED"},
        {"props/18. propget", "SKIPPED"},
        {"props/19. propremoveset", "SKIPPED"},
        {"props/2. propfind_invalid", "FAIL"},   // PROPFIND does not read its body
        {"props/20. propget", "SKIPPED"},
        {"props/21. propsetremove", "SKIPPED"},
        {"props/22. propget", "SKIPPED"},
        {"props/23. propvalnspace", "SKIPPED"},
        {"props/24. propwformed", "pass"},
        {"props/25. propinit", "FAIL"},     // PUT below a playlist folder: 403
        {"props/26. propmanyns", "FAIL"},   // PROPPATCH is not served: 405
        {"props/27. propget", "SKIPPED"},
        {"props/28. propcleanup", "pass"},
        {"props/29. finish", "pass"},
        {"props/3. propfind_invalid2", "FAIL"},   // PROPFIND does not read its body
        {"props/4. propfind_d0", "pass"},
        {"props/5. propinit", "FAIL"},   // PUT below a playlist folder: 403
        {"props/6. propset", "SKIPPED"},
        {"props/7. propget", "SKIPPED"},
        {"props/8. propextended", "pass"},
        {"props/9. propmove", "SKIPPED"},
    };
    auto const found = verdicts(run.out);
    EXPECT_EQ(found, pinned) << run.out;
    // every PUT of the run was refused: no song was stored
    EXPECT_EQ(share.player->files(1).size(), 1u);
    for (auto const& name : share.names(0))
        EXPECT_THAT(name, ::testing::AnyOf("D:\\a.mp3", "D:\\R&B.mp3", "旅行", "litmus"));
}

}   // namespace
}   // namespace sablo::webdav
