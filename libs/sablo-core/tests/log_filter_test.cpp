/*
 * Checks how a log filter string becomes a level for each target, and how installing one affects
 * loggers. The first test parses without side effects and asks for the level of single targets;
 * the second installs filters and reads both the loggers' levels and what was written to stderr.
 * Installed filters outlast the call, so the order of the steps in the second test matters.
 */
#include "sablo/core/log_filter.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sablo/core/log.hpp"

namespace sablo::core {
namespace {

using spdlog::level::level_enum;
namespace lv = spdlog::level;

TEST(LogFilter, LevelsPerTargetAndTheBadDirectives)
{
    // A target name and the level the filter must give it.
    struct Target {
        char const* name;
        level_enum level;
    };
    struct Case {
        char const* filter;
        std::vector<Target> targets;
        // The directives to be reported, as written and in their order in the filter.
        std::vector<std::string> rejected;
    };
    // A directive covers its own target and those below it after "::", which is why
    // "sablo_webdavx" stays at the general "warn". Targets that nothing covers get errors only,
    // also when the sole directive was rejected, as with "verbose=yes". Blank pieces between
    // commas are skipped without being reported.
    for (auto const& c : std::vector<Case>{
             // the empty filter is no directive at all: errors only, not the "info" of an unset one
             {"", {{"sablo_desktop", lv::err}, {"sablo_core::api::device", lv::err}}, {}},
             {" , ,", {{"sablo_desktop", lv::err}}, {}},
             {"info", {{"sablo_desktop", lv::info}, {"sablo_webdav", lv::info}}, {}},
             {"DEBUG", {{"sablo_desktop", lv::debug}}, {}},
             {"off", {{"sablo_desktop", lv::off}}, {}},
             {"warn,sablo_webdav=debug",
              {{"sablo_webdav", lv::debug},
               {"sablo_webdav::server", lv::debug},
               {"sablo_webdavx", lv::warn},
               {"sablo_core", lv::warn}},
              {}},
             // the longest covering target wins, whatever the order
             {"sablo_core::api=trace,sablo_core=warn",
              {{"sablo_core::api::device", lv::trace},
               {"sablo_core::transport", lv::warn},
               {"other", lv::err}},
              {}},
             // a bare target, or one with nothing after '=', logs everything of it
             {"sablo_core, sablo_webdav=",
              {{"sablo_core::api", lv::trace}, {"sablo_webdav", lv::trace}, {"sablo_desktop", lv::err}},
              {}},
             // of two directives for the same target the later one holds
             {"debug,warn", {{"sablo_desktop", lv::warn}}, {}},
             // bad directives are dropped; the good ones around them still apply
             {"info,sablo_webdav=loud", {{"sablo_webdav", lv::info}}, {"sablo_webdav=loud"}},
             {"a=b=c,=debug,debug,sablo_core=warn=x",
              {{"sablo_desktop", lv::debug}, {"sablo_core", lv::debug}},
              {"a=b=c", "=debug", "sablo_core=warn=x"}},
             {"verbose=yes", {{"sablo_desktop", lv::err}}, {"verbose=yes"}},
         }) {
        SCOPED_TRACE(std::string("filter \"") + c.filter + "\"");
        auto const filter = parse_log_filter(c.filter);
        EXPECT_EQ(filter.rejected, c.rejected);
        for (auto const& target : c.targets)
            EXPECT_EQ(level_for(filter.directives, target.name), target.level) << target.name;
    }
}

TEST(LogFilter, InstallingReportsEachBadDirectiveAndAppliesTheRest)
{
    // Created before any filter is installed, to show that installing also changes loggers that
    // already exist.
    auto const log = logger("sablo_log_filter_test::target");

    testing::internal::CaptureStderr();
    // One good directive between none and two bad ones: each bad one must be named on stderr while
    // "warn" still takes effect.
    install_log_filter("warn,what=ever,x=y=z", "never");
    auto const reported = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reported, testing::HasSubstr("'what=ever'"));
    EXPECT_THAT(reported, testing::HasSubstr("'x=y=z'"));
    EXPECT_EQ(log->level(), lv::warn);

    testing::internal::CaptureStderr();
    // Replaces the earlier filter instead of adding to it: "warn" no longer holds, and an empty
    // filter has nothing to report.
    install_log_filter("", "never");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log->level(), lv::err);
    // A logger made after the call takes its level from the installed filter.
    EXPECT_EQ(logger("sablo_log_filter_test::created_later")->level(), lv::err);

    // Shows that the level can be opened up again after "errors only", and leaves "info" in force.
    install_log_filter("info", "auto");
    EXPECT_EQ(log->level(), lv::info);
}

}   // namespace
}   // namespace sablo::core
