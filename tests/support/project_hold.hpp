#pragma once
// What another copy of the program would find of the project's hold on a configuration folder.
#include <filesystem>
#include <ostream>

namespace lumo::test {

struct ProjectHoldSeen {
    bool folder = false;  // the folder itself is locked
    bool file = false;    // the lock file in it is locked (what older copies look at)
    friend bool operator==(const ProjectHoldSeen&, const ProjectHoldSeen&) = default;
    friend void PrintTo(const ProjectHoldSeen& seen, std::ostream* out) {
        *out << "{folder " << (seen.folder ? "locked" : "free") << ", file "
             << (seen.file ? "locked" : "free") << "}";
    }
};

// Tries each lock through an opening of its own, letting go at once of what it could take.
ProjectHoldSeen project_hold_seen(const std::filesystem::path& config_dir);

}  // namespace lumo::test
