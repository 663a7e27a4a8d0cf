#include "app.hpp"

#include "frame_loop.hpp"
#include "state.hpp"

namespace lumo {

// The loading frame first; start-up in the second frame, with "loading..." still on screen while it
// runs; then one frame step per frame.
//
// Still to be wired as their pieces land: the crash dialog as fatal-error handler (first thing of
// start-up), the loading frame, and the main window after each frame step.
struct App::Impl {
    FrameLoop loop;
    int frames_seen = 0;
};

App::App(SteadyClock clock)
    : impl_(std::make_unique<Impl>(Impl{FrameLoop(default_app_hooks(), std::move(clock)), 0})) {}
App::~App() = default;

void App::frame() {
    if (impl_->frames_seen == 0) {
        impl_->frames_seen = 1;
        return;
    }
    if (impl_->frames_seen == 1) {
        impl_->frames_seen = 2;
        impl_->loop.start_up();
    }
    impl_->loop.step();
}

AppState* App::state() {
    return impl_->loop.state();
}

}  // namespace lumo
