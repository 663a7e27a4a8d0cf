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
//
// A guard that someone else ends leaves its group behind: the children in it run on, and the group keeps
// its number as long as one of them lives. A watcher thread sees the guard end and starts a new one at
// once, with a group of its own for the children started from then on. The new guard is handed every child
// of the old groups that still runs, each held by a pidfd (a handle that always names that very process,
// whatever number the system later gives to another). When we end, the guard stops those children, kills
// an old group only while one of them is still seen in it (so its number cannot have passed to anyone
// else), and kills each of them through its pidfd. Only a guard that is itself ended in the moment before
// its replacement runs, just as we end, leaves children behind.
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <shared_mutex>

namespace lumo::platform {

// Taken while one child is started into the group: the guard is not replaced in the meantime, so a child
// can never join a group whose guard has already been handed over without it.
class GroupJoin {
public:
    // The group to start the child in; none when no guard could be started (the child then starts in our
    // own group, as before).
    std::optional<pid_t> group() const { return group_; }
    // Notes the child, started into the group, so that a guard started after this one can end it too.
    void admit(pid_t child) const;

private:
    friend GroupJoin join_child_group();
    GroupJoin(std::shared_lock<std::shared_mutex> hold, std::optional<pid_t> group)
        : hold_(std::move(hold)), group_(group) {}

    std::shared_lock<std::shared_mutex> hold_;
    std::optional<pid_t> group_;
};

// Joins the guard's group, starting the guard at the first call (and again if it has ended).
GroupJoin join_child_group();

// The group a child we start should join (see join_child_group); starts the guard if none runs.
std::optional<pid_t> child_group();

// The guard's process id, when one runs; it starts none. A child of ours that is no program we started,
// which tests that count our children leave out.
std::optional<pid_t> child_guard_pid();

}  // namespace lumo::platform
