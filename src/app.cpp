#include "app.hpp"

namespace lumo {

// Start-up and the frame step are wired in as the task engine and the state land.
struct App::Impl {
    SteadyClock clock;
};

App::App(SteadyClock clock) : impl_(std::make_unique<Impl>(Impl{std::move(clock)})) {}
App::~App() = default;
void App::frame() {}
AppState* App::state() { return nullptr; }

}  // namespace lumo
