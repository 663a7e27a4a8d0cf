#pragma once

namespace lumo::platform {

// Leaves the process at once with `status`, after flushing the standard streams. Static destructors
// do not run: detached workers and the update thread may still be using what they would destroy.
[[noreturn]] void exit_process(int status);

}  // namespace lumo::platform
