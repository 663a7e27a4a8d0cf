#pragma once
// Files of ours that outside programs are pointed at (ExifTool's configuration, ImageMagick's policy),
// kept in the per-user configuration folder.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace lumo {

// The path of the file `relative` below the configuration folder. The first call of a run for that file
// writes `content` into it unless it already holds exactly that (a file with other content is replaced
// whole, by a rename, so that a program starting meanwhile reads the old file or the new one, never a
// part); later calls return the path. An error, under `write_failed`, when the file cannot be written;
// the next call tries again.
Result<std::filesystem::path> config_file(const std::filesystem::path& relative, std::string_view content,
                                          std::string_view write_failed);

}  // namespace lumo
