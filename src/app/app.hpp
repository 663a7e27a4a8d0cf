#pragma once
// The routine the window runs once per frame: start-up, then the frame step (poll, rescan, main window).
// It only lays out ImGui; the window shell (main.cpp) clears to white, renders and presents.
#include <chrono>
#include <memory>
#include <optional>

#include "base/clock.hpp"

namespace lumo {

struct AppState;
struct AppHooks;

class App {
public:
    explicit App(SteadyClock clock = system_steady_clock());
    // With the given start-up and frame-step pieces in place of the program's own (tests).
    App(SteadyClock clock, AppHooks hooks);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Lays out one frame, between ImGui::NewFrame and ImGui::Render. The first call lays out the
    // loading frame only; the second runs start-up and then the first frame step; later calls run
    // the frame step.
    void frame();

    // Null until start-up has run.
    AppState* state();

    // What the window shell paces its frames by: the instant the next poll or rescan falls due (none
    // before start-up), and whether any task is listed, whose progress the window should show moving.
    std::optional<std::chrono::steady_clock::time_point> next_timer() const;
    bool tasks_listed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumo
