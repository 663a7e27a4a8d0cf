#pragma once
// Time for the frame loop's timers comes through an injectable steady clock, so tests can step it exactly.
#include <chrono>
#include <functional>

namespace lumo {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline SteadyClock system_steady_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace lumo
