#pragma once
// The child processes of the test process, so a suite can check that it left none running.
#include <vector>

namespace lumo::test {

// Process ids of every child of this process, zombies (ended but not reaped) included.
std::vector<int> child_pids();

// Kills the child with SIGKILL and returns once it has ended (a zombie, not yet reaped by its owner), so
// that a test ends a process at an exact point instead of racing it.
void kill_and_wait_until_ended(int pid);

}  // namespace lumo::test
