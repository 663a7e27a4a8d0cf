/*
 * Holds the shell script that takes zenity's place in a test, with helpers for writing its input
 * files and listing what a run left on disk. The script finds "picks", "answer" and "zenity.calls"
 * through $0, so it must be started by a path that includes its folder.
 */
#include "support/scripted_zenity.hpp"

#include <algorithm>
#include <fstream>

namespace lumo::test {

namespace fs = std::filesystem;

const char* const SCRIPTED_ZENITY = R"(#!/bin/sh
dir=${0%/*}
for a in "$@"; do printf '%s\n' "$a"; done >> "$dir/zenity.calls"
case "$1" in
--file-selection)
    [ -s "$dir/picks" ] || exit 1
    exec /bin/cat "$dir/picks" ;;
--question)
    read -r answer < "$dir/answer"
    [ -n "$answer" ] || exit 1
    printf '%s\n' "$answer"
    exit 1 ;;
esac
exit 0
)";

void write_at(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> files;
    if (folder.empty() || !fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace lumo::test
