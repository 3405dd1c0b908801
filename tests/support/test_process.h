// Test helpers around child processes and whole files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tallowmere::testing {

// The shared temporary folder under the name these tests know it by.
using ScratchDir = TempFolder;

// Runs argv (looked up in PATH) with stdin closed and stdout/stderr captured;
// gives the exit status, or -1 when it could not run. Output goes to *output.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

bool program_available(const std::string& name);

// The user the tests give up root for.
inline constexpr unsigned kNobody = 65534;

// Runs `body` as an unprivileged user: in a child that gave up root for
// nobody when the tests run as root, else right here. Gives its result (0:
// all checks held; -1: the child did not end normally).
int run_unprivileged(const std::function<int()>& body);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace tallowmere::testing
