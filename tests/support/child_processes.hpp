#pragma once
// The child processes of the test process, so a suite can check that it left none running.
#include <vector>

namespace lumo::test {

// Process ids of every child of this process, zombies (ended but not reaped) included.
std::vector<int> child_pids();

}  // namespace lumo::test
