#pragma once
// One copy of the program per project. The first copy holds an exclusive lock on the configuration folder
// itself for its whole life, so that the journal and every held value's file have one writer: removing or
// replacing a file in the folder cannot undo that lock, as it would undo a lock on a file found by name.
// The copy also locks the lock file in the folder, which older copies of the program lock, so that a newer
// and an older copy never run on one project. The system lets go of both when the copy ends however it
// ends, so a killed copy never blocks the next start. Both are opened close-on-exec: no child ever holds
// them on our behalf.
#include "base/error.hpp"

namespace lumo::platform {

inline constexpr const char* PROJECT_LOCK_NAME = "project.lock";

enum class ProjectLock {
    Taken,          // this copy holds the project (already did, or does now)
    HeldElsewhere,  // another running copy holds it; nothing was changed
};

// Takes the project (its configuration folder made when missing) for the rest of the process's life,
// without waiting. A lock file that cannot be had (something else at its name, a file that cannot be
// opened) leaves the project held by its folder alone, and what stands at the name is left as it is. Fails
// when the folder has no name, or neither the folder nor the lock file can be locked at all (a file system
// without locks); the folder's reason is given.
Result<ProjectLock> take_project_lock();

// Lets go of the project before the process ends: for a restart, whose new copy must take it while this
// one is still on its way out. Returns whether it was held.
bool let_go_of_project_lock();

}  // namespace lumo::platform
