#pragma once
// The worker of the ExifTool install task: asks, writes out the installer the program carries and runs
// it, showing each line it prints as the task's label, and reports a failure in a dialog.
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "base/site_urls.hpp"
#include "engine/task_progress.hpp"

namespace lumo {

inline constexpr const char* EXIFTOOL_INSTALLER_NAME = "exiftool_installer.exe";

// EMBEDDED_EXIFTOOL_INSTALLER: the installer stored in the program. Here it is a small script that
// installs the distribution's ExifTool package through the system package manager.
std::span<const unsigned char> embedded_exiftool_installer();

// Success also after a failure shown in the dialog, so the restart follows; an error only when the user
// declines.
Status install_exiftool(TaskProgress progress);
// The same with another installer (tests).
Status install_exiftool(TaskProgress progress, std::span<const unsigned char> installer);

}  // namespace lumo
