#pragma once
// The child processes of the test process, so a suite can check that it left none running.
#include <chrono>
#include <optional>
#include <vector>

namespace lumo::test {

// Process ids of every child of this process, zombies (ended but not reaped) included, but for the guard
// that ends them when this process ends.
std::vector<int> child_pids();

// The guard (a process named "lumo-guard") that the program `program` started, if one runs.
std::optional<int> guard_of(int program);

// Kills the child with SIGKILL and returns once it has ended (a zombie, not yet reaped by its owner), so
// that a test ends a process at an exact point instead of racing it.
void kill_and_wait_until_ended(int pid);

// Waits at most `limit` for the process to end (gone, or a zombie that whoever inherited it has not
// reaped yet); true once it has.
bool wait_until_ended(int pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace lumo::test
