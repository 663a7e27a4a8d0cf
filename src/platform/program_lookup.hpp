#pragma once
// Finding the program a bare name stands for, the way the process start finds it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lumo::platform {

// Where a bare name is looked for: the running program's own folder, then the folders of a PATH value.
struct LookupPlaces {
    std::filesystem::path own_folder;
    std::string path_value;
};

// The folder of the running program (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path own_folder();

// The running program's folder and the current PATH.
LookupPlaces current_lookup_places();

// A name holding a '/' is a path: made absolute against the current folder and used as it is.
// A bare name is looked for in `places.own_folder`, then in each absolute folder of `places.path_value`,
// in order; never in the current folder (relative PATH entries, the empty one included, are skipped), and
// no extension is appended. The first executable regular file wins. A name found nowhere is an error
// naming it.
Result<std::filesystem::path> find_program(std::string_view name, const LookupPlaces& places);
Result<std::filesystem::path> find_program(std::string_view name);

}  // namespace lumo::platform
