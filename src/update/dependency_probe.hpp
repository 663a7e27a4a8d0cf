#pragma once
// The start-up check for the three outside programs: at most one install task is queued per run, for
// the first missing program in the order FFmpeg, ExifTool, ImageMagick; the restart after an install
// probes again and offers the next. While an install that an earlier run left to finish still runs, none
// is offered: the user is told to start the program again once it has finished.
#include <chrono>
#include <functional>
#include <memory>

#include "engine/state.hpp"

namespace lumo {

// How long a start-up probe waits for its program to answer.
inline constexpr std::chrono::milliseconds PROBE_TIMEOUT{5000};

struct DependencyChecks {
    std::function<bool()> ffmpeg_is_present;
    std::function<bool()> exiftool_is_present;
    std::function<bool()> imagemagick_is_installed;
    // Whether an install of ours still runs; asked only when a program is missing.
    std::function<bool()> install_still_runs;
};

// The install task for each program; an absent one queues nothing.
struct InstallTaskMakers {
    std::function<std::unique_ptr<Task>()> ffmpeg;
    std::function<std::unique_ptr<Task>()> exiftool;
    std::function<std::unique_ptr<Task>()> imagemagick;
    // Tells the user, in place of the offer, that an earlier install still runs.
    std::function<void()> tell_install_still_runs;
};

inline constexpr const char* INSTALL_RUNS_TEXT =
    "An install started earlier is still running. Please start the program again when it has finished.";

// Runs all three checks in order, whatever the earlier ones found, on the calling thread.
void probe_dependencies(AppState& state, const DependencyChecks& checks, const InstallTaskMakers& installs);

// The information box titled PROGRAM_TITLE with INSTALL_RUNS_TEXT, waited for on the calling thread.
void tell_install_still_runs();

// "ffmpeg" (the bare name) with "-version", its output discarded, waited for: present when it started and
// ended with exit code 0.
bool ffmpeg_is_present();

}  // namespace lumo
