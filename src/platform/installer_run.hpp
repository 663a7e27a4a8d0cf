#pragma once
// Installers left to finish whatever becomes of us. A package manager or a system installer cut off
// half-way can leave the system's packages locked or half-configured, so an installer runs in a session of
// its own, outside the group that ends with us, and nothing of ours can cut it short: its output goes to
// log files in a private folder (never to a pipe of ours that closes when we end), which we read while we
// live, and the folder is removed once it has ended, by us or, when we have ended first, by a small
// process left for that.
#include <functional>
#include <string>

#include "base/error.hpp"
#include "platform/private_temp_dir.hpp"
#include "platform/process.hpp"

namespace lumo::platform {

// The installers' private folders are named this and six random characters, in the temporary folder.
inline constexpr const char* INSTALLER_FOLDER_PREFIX = "lumo-installer-";

// Takes each line an installer prints on its standard output, without its "\n" (a "\r" before it kept);
// a last line without a line break is still a line.
using InstallerLines = std::function<void(std::string line)>;

// Runs `request` (started detached, its standard output and error replaced by the logs) to its end, and
// gives back how it ended. While it runs, each line of its standard output goes to `on_line`, or, when
// none is given, to our standard output as it stands; its standard error goes to ours. The logs lie in
// `folder`, which goes with the installer. Fails only when the installer cannot be started (the error of
// start_process) or its logs cannot be made.
Result<ExitStatus> run_installer(ProcessRequest request, PrivateTempDir folder,
                                 const InstallerLines& on_line = {});

// The same, with a new private folder for the logs alone.
Result<ExitStatus> run_installer(ProcessRequest request, const InstallerLines& on_line = {});

// Whether an installer that we started, in this run or an earlier one that has ended since, still runs:
// an installer folder of this user's in the temporary folder whose output log its installer, or anything
// it started, still holds locked. Only a folder made as ours counts (a real folder, closed to everybody
// else, holding a regular log of ours). It only looks: no lock is held past the look, nothing is removed.
bool an_installer_still_runs();

}  // namespace lumo::platform
