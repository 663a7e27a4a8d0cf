#pragma once
// When the window draws its next frame, and whether a drawn frame needs painting. The window rests while
// nothing happens: it draws at full rate only just after input, wakes when a frame-loop timer falls due,
// and a few times a second while tasks are listed so their progress moves. Painting (the costly part under
// a software renderer) is skipped when a frame would show exactly what the screen already shows.
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace lumo {

// The shortest time between two frames: 60 frames a second at most.
inline constexpr std::chrono::microseconds FRAME_TIME{16'667};
// Frames drawn at full rate after input: the toolkit answers some input over more than one frame (a click
// acts on the release, a window fits its size to the frame before, hover colours follow the mouse).
inline constexpr int SETTLE_FRAMES = 6;
// How often the window looks at listed tasks while nothing else wakes it: their progress and elapsed time.
inline constexpr std::chrono::milliseconds BUSY_FRAME_TIME{250};
// The longest rest when no timer is known (before start-up has set them).
inline constexpr std::chrono::milliseconds IDLE_FRAME_TIME{500};
// The timers run when strictly more than their interval has passed: wake just after the instant.
inline constexpr std::chrono::milliseconds TIMER_MARGIN{1};

class FramePacer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // After each frame: when it ran, whether input or a window event arrived since the frame before, and the
    // instant the next frame-loop timer falls due as it stands after the frame. A timer that ran in the frame
    // moves that instant, and its effects are given one more frame to settle in.
    void frame_done(TimePoint now, bool input, std::optional<TimePoint> next_timer);

    // The instant the next frame is due: right after the frame before while input is pending or the last
    // input is settling, else at the next timer, and no later than BUSY_FRAME_TIME while tasks are listed.
    // Never sooner than FRAME_TIME after the frame before.
    TimePoint next_frame(std::optional<TimePoint> next_timer, bool tasks_listed, bool input_pending) const;

private:
    TimePoint last_frame_{};
    std::optional<TimePoint> last_timer_;
    int settle_left_ = SETTLE_FRAMES;  // the first frames (loading, start-up) run at full rate
};

// A fingerprint of everything a frame paints: two frames with equal fingerprints look the same.
std::uint64_t draw_data_fingerprint(const ImDrawData& data);

}  // namespace lumo
