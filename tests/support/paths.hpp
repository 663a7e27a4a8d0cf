#pragma once
// Where the build put the things tests start.
#include <filesystem>

namespace lumo::test {

std::filesystem::path source_dir();
std::filesystem::path exe_path();        // the real lumo-file-sorter
std::filesystem::path exe_dir();         // the folder with the executable and its shims
std::filesystem::path fake_program();    // tests/support/fake_program, when built
std::filesystem::path child_starter();   // tests/support/child_starter

}  // namespace lumo::test
