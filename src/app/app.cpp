#include "app/app.hpp"

#include "app/crash_dialog.hpp"
#include "app/frame_loop.hpp"
#include "base/fatal.hpp"
#include "engine/state.hpp"
#include "ui/main_window.hpp"
#include "ui/themes.hpp"

namespace lumo {

// The loading frame first; start-up in the second frame, with "loading..." still on screen while it
// runs; then one frame step per frame, each followed by the main window.
struct App::Impl {
    FrameLoop loop;
    int frames_seen = 0;
};

App::App(SteadyClock clock) : App(std::move(clock), default_app_hooks()) {}
App::App(SteadyClock clock, AppHooks hooks)
    : impl_(std::make_unique<Impl>(Impl{FrameLoop(std::move(hooks), std::move(clock)), 0})) {}
App::~App() = default;

void App::frame() {
    if (impl_->frames_seen == 0) {
        impl_->frames_seen = 1;
        // From here on a fatal error on any thread shows the crash dialog instead of a line on stderr.
        set_fatal_handler(crash_dialog);
        draw_loading_screen();
        return;
    }
    if (impl_->frames_seen == 1) {
        impl_->frames_seen = 2;
        impl_->loop.start_up();
    }
    impl_->loop.step();
    ui::draw_main_window(*impl_->loop.state());
}

AppState* App::state() {
    return impl_->loop.state();
}

std::optional<std::chrono::steady_clock::time_point> App::next_timer() const {
    return impl_->loop.next_timer();
}

bool App::tasks_listed() const {
    const AppState* state = impl_->loop.state();
    return state && !state->tasks.empty();
}

}  // namespace lumo
