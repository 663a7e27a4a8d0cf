#pragma once
// A zenity stand-in for tests that go through a picker and then a question (the import), and small file
// helpers those tests share.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

// zenity's stand-in, a /bin/sh script: a picker prints the content of "picks" beside it (failing when it
// is empty); the question prints the button named in "answer" as zenity does for its extra buttons, or
// nothing when the answer is empty (the window was closed). Every call's arguments go to "zenity.calls".
extern const char* const SCRIPTED_ZENITY;

// Writes `content` to `file`, making its folders first.
void write_at(const std::filesystem::path& file, std::string_view content);

// The regular files below `folder`, relative to it, sorted; none for an empty or missing folder.
std::vector<std::string> files_below(const std::filesystem::path& folder);

}  // namespace lumo::test
