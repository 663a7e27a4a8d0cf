#pragma once
// The installers the program carries for the outside programs it installs from the system's packages:
// written out to a folder of our own, run, each line they print shown as the task's label.
#include <span>
#include <string>

#include "base/error.hpp"
#include "engine/task_progress.hpp"

namespace lumo {

// The names one program goes by in the package managers the installers know.
struct DistroPackages {
    const char* program;  // as the installer's last line names it
    const char* apt;
    const char* dnf;
    const char* zypper;
    const char* pacman;
};

// An installer for `packages`: the shell script stored in the program with the names put before it. It
// takes no arguments, runs the package manager as root (directly, or through pkexec) and ends with its
// exit status.
std::string package_installer(const DistroPackages& packages);

// What one installer is called and how its failures read.
struct InstallerTexts {
    const char* file_name;
    const char* write_failed;
    const char* execute_failed;
    const char* installer_failed;
    const char* installed_label;
};

// Sets the label to "Extracting installer...", writes `installer` into a new private folder in the
// temporary folder, sets "Running installer..." and runs it with no arguments, each line it prints
// becoming the label as printed (one that is not text shows as nothing); on exit code 0 the label reads
// `texts.installed_label`. The installer is left to finish if we end first (see run_installer); the folder
// goes with it.
Status run_embedded_installer(TaskProgress& progress, std::span<const unsigned char> installer,
                              const InstallerTexts& texts);

}  // namespace lumo
