/*
 * Gives a test its own data folder by redirecting the environment, with helpers to read and write
 * the rules file there as raw text. The constructor saves both variables before changing them, and
 * the destructor restores them before it deletes the folder. The environment belongs to the whole
 * process, so two objects alive at once would have to be destroyed in reverse order.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sablo/commands/app_data_folder.hpp"

namespace sablo::test {

// HOME and XDG_DATA_HOME pointed into a fresh temporary folder for one test, and put back after.
class DataHome {
public:
    DataHome()
    {
        // The test info is null outside a running test, so build this inside a test or as a
        // fixture member.
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                fmt::format("sablo-sync-{}-{}-{}", info->test_suite_name(), info->name(), ::getpid());
        // A folder left by an earlier process with the same pid would otherwise leak old rules
        // into this test.
        std::filesystem::remove_all(root_);
        // Only "home" is made; "data" stays absent, so a test can prove that a command wrote
        // nothing.
        std::filesystem::create_directories(root_ / "home");
        save("HOME", home_);
        save("XDG_DATA_HOME", xdg_);
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    ~DataHome()
    {
        restore("HOME", home_);
        restore("XDG_DATA_HOME", xdg_);
        std::filesystem::remove_all(root_);
    }
    DataHome(DataHome const&) = delete;
    DataHome& operator=(DataHome const&) = delete;

    std::filesystem::path const& root() const { return root_; }
    std::filesystem::path rules_folder() const
    {
        return commands::application_data_folder(commands::current_platform(), (root_ / "home").native(),
                                                 (root_ / "data").native()) /
               "sablo";
    }
    std::filesystem::path rules_path() const { return rules_folder() / "sync_rules.json"; }

    void write_rules(std::string_view text) const
    {
        std::filesystem::create_directories(rules_folder());
        std::ofstream(rules_path(), std::ios::binary)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::optional<std::string> rules_text() const { return read_text(rules_path()); }

    static std::optional<std::string> read_text(std::filesystem::path const& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        // An existing but empty file gives an empty string, not nullopt.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static void save(char const* name, std::optional<std::string>& slot)
    {
        // An unset variable leaves the slot empty, which makes restore unset it again instead of
        // setting it to an empty text.
        if (auto const* value = std::getenv(name)) slot = value;
    }
    static void restore(char const* name, std::optional<std::string> const& slot)
    {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::filesystem::path root_;
    std::optional<std::string> home_;
    std::optional<std::string> xdg_;
};

}   // namespace sablo::test
