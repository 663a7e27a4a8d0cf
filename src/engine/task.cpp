/*
 * Turns a failed thread start into a fatal error naming the cause.
 */
#include "engine/task.hpp"

namespace lumo {

void worker_thread_failed(const std::system_error& error) {
    fatal(std::string("failed to create a worker thread: ") + error.what());
}

}  // namespace lumo
