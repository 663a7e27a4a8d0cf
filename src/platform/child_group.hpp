#pragma once
// The process group that every child we start joins unless it is meant to outlive us, and the small guard
// process that ends that group as soon as we end, however we end: a closed window, a crash, or a kill
// that no code of ours sees (SIGKILL). A stay-open ExifTool keeps reading after the end of its input, so
// it would never end on its own.
//
// Why a guard process rather than a parent-death signal: that signal fires when the thread that started
// the child ends, and our children are started by worker threads that end long before the children
// should; it also reaches no grandchild. The guard holds the read end of a pipe whose write end only we
// hold; the system closes it when we end, and the guard then kills its whole group, itself included.
#include <sys/types.h>

#include <optional>

namespace lumo::platform {

// The group a child we start should join: the guard's, started at the first call (and again if it has
// ended). None when no guard could be started; the child then starts in our own group, as before.
std::optional<pid_t> child_group();

// The guard's process id, when one runs; it starts none. A child of ours that is no program we started,
// which tests that count our children leave out.
std::optional<pid_t> child_guard_pid();

}  // namespace lumo::platform
