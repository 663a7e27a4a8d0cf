#pragma once
// ImageMagick: the start-up presence test, and its installation through the Windows package manager
// with its folder put on the user PATH.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/site_urls.hpp"
#include "engine/task_progress.hpp"

namespace lumo {


struct InstallCommand {
    std::string program;
    std::vector<std::string> args;
};

// Tried in order until one ends with exit code 0.
extern const std::vector<InstallCommand> INSTALL_CANDIDATES;

// "magick --version" started without a console window and ended with exit code 0.
bool imagemagick_is_installed();

// The worker of the ImageMagick install task: the question, the install, the failure dialog. An error
// only when the user declines.
Status install_imagemagick(TaskProgress progress);

// The install commands, then the install location query and the PATH update; the labels tell how far
// it got. An error only when no install command succeeded or waiting for one failed.
Status run_imagemagick_install(TaskProgress progress);

// The folder named by the first line of `output` that, after leading white space, begins with
// "Install Location:"; none without such a line.
std::optional<std::string> parse_install_location(std::string_view output);

}  // namespace lumo
