#pragma once
// Task ids: the holder of a borrowed value and the owner key of a task's ExifTool processes.
#include <cstdint>
#include <string>
#include <unordered_set>

namespace lumo {

using TaskId = std::uint64_t;
// The ids of every listed task, finished ones included; what the poll frees orphaned values against.
using TaskIds = std::unordered_set<TaskId>;

// Uniform over 0 ..= 2^64 − 2, from a generator of the calling thread, seeded at random on first use.
// Ids are not checked for uniqueness: a clash among a few dozen tasks in a run is beyond unlikely.
TaskId new_task_id();

// An id as the user sees it everywhere: modulo 999, in decimal (0 to 998).
inline std::string short_task_id(TaskId id) { return std::to_string(id % 999); }

}  // namespace lumo
