#pragma once
// One copy of the program per project. The first copy holds an exclusive lock on a file in the
// configuration folder for its whole life, so that the journal and every held value's file have one
// writer; the system lets go of the lock when the copy ends however it ends, so a killed copy never
// blocks the next start. The lock file is opened close-on-exec: no child ever holds it on our behalf.
#include "base/error.hpp"

namespace lumo::platform {

inline constexpr const char* PROJECT_LOCK_NAME = "project.lock";

enum class ProjectLock {
    Taken,          // this copy holds the project (already did, or does now)
    HeldElsewhere,  // another running copy holds it; nothing was changed
};

// Takes the lock of the configuration folder (made when missing) for the rest of the process's life,
// without waiting. Fails when the folder has no name, or the lock file cannot be opened as a regular file
// of its own or locked at all (a file system without locks).
Result<ProjectLock> take_project_lock();

// Lets go of the lock before the process ends: for a restart, whose new copy must take it while this one
// is still on its way out. Returns whether a lock was held.
bool let_go_of_project_lock();

}  // namespace lumo::platform
