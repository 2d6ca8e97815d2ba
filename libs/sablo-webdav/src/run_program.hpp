#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace sablo::webdav {

struct FinishedProgram {
    int wait_status = 0;   // as waitpid gives it
    std::string standard_output;
    std::string standard_error;
};

// Runs argv (argv[0] found on PATH) without a shell, in working_folder when one is given, with
// standard input from the null device and both outputs captured; blocks until it has ended.
// Throws std::system_error when the program cannot be started.
FinishedProgram run_program(std::vector<std::string> const& argv,
                            std::filesystem::path const& working_folder = {});

}   // namespace sablo::webdav
