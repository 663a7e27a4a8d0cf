#include "engine/task_id.hpp"

#include <limits>
#include <random>

namespace lumo {

TaskId new_task_id() {
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    // The largest value stays out of the range: nothing is ever keyed by it.
    std::uniform_int_distribution<TaskId> ids(0, std::numeric_limits<TaskId>::max() - 1);
    return ids(generator);
}

}  // namespace lumo
