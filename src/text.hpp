#pragma once
// UTF-8 checks and repairs. Paths on Linux are bytes; JSON files and the window need valid UTF-8.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumo {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD, as most readers display them.
std::string to_utf8_lossy(std::string_view bytes);

// A path's text for JSON and display; the path itself keeps its exact bytes.
inline std::string path_text_lossy(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace lumo
