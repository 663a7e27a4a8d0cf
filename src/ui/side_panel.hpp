#pragma once
// The side panel: the project information and the command-pool monitor.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumo {
struct AppState;
struct PoolMonitor;
namespace ui {

// 0.4 s taken as a single-precision float (0.4000000059604645 s), to the nanosecond as that float
// rounds. A refresh needs strictly more than this since the last one.
inline constexpr std::chrono::nanoseconds POOL_REFRESH_INTERVAL{400'000'006};

void draw_side_panel(AppState& state);
// The same at the instant `now` of the monotonic clock (the pool monitor's refresh reads it).
void draw_side_panel(AppState& state, std::chrono::steady_clock::time_point now);

// The project information: folders, counts and, with detailed information, their holders. Values and
// headers always show whole: the names wrap beside them, and where the panel is too narrow for a grid the
// rows stand one under the other, each value below its name.
void draw_project_info(const AppState& state);

// Recounts the pool into the monitor when more than POOL_REFRESH_INTERVAL has passed since the last
// refresh at `now`; true when it did. Only this takes the pool's lock, so it runs at most that often.
bool refresh_pool_monitor(PoolMonitor& monitor, std::chrono::steady_clock::time_point now);

// The pool monitor grid's rows: per command and owner, the slots counted busy and idle.
void draw_pool_monitor(const PoolMonitor& monitor);

// A folder as a link: its shortened text, cut further from the front to `width`; a click opens the full
// path without blocking the frame.
void folder_link(const std::filesystem::path& folder, float width);

// The text when it is no wider than `width`, else "..." and as much of its end as fits beside it (at
// least its last character).
std::string fit_tail(std::string_view text, float width);

}  // namespace ui
}  // namespace lumo
