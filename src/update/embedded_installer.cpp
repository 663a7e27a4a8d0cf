/*
 * Composes a package install script, and runs installer bytes from a private temporary folder.
 * package_installer() only builds text: shell variables first, then the embedded script body.
 * run_embedded_installer() writes the bytes to a new file, runs it and shows its output as the
 * task's label. The first step that fails ends the run with one of the caller's texts in the
 * error.
 */
#include "update/embedded_installer.hpp"

#include <string_view>

#include "base/assets.hpp"
#include "base/text.hpp"
#include "platform/installer_run.hpp"
#include "platform/private_temp_dir.hpp"

namespace lumo {

namespace {

constexpr const char* LABEL_EXTRACTING = "Extracting installer...";
constexpr const char* LABEL_RUNNING = "Running installer...";
constexpr int INSTALLER_MODE = 0700;

}  // namespace

std::string package_installer(const DistroPackages& packages) {
    const auto body = assets::package_installer_sh();
    // The names are fixed texts of the program, put in single quotes.
    std::string script = "#!/bin/sh\n";
    // The assignments come before the body so that they are set when it runs. Single quotes stop
    // the shell from expanding a name, but a name must not contain one itself.
    script += std::string("program='") + packages.program + "'\n";
    script += std::string("apt_package='") + packages.apt + "'\n";
    script += std::string("dnf_package='") + packages.dnf + "'\n";
    script += std::string("zypper_package='") + packages.zypper + "'\n";
    script += std::string("pacman_package='") + packages.pacman + "'\n";
    script.append(reinterpret_cast<const char*>(body.data()), body.size());
    return script;
}

Status run_embedded_installer(TaskProgress& progress, std::span<const unsigned char> installer,
                              const InstallerTexts& texts) {
    progress.set_label(LABEL_EXTRACTING);
    auto folder = platform::PrivateTempDir::create(platform::INSTALLER_FOLDER_PREFIX);
    if (!folder) return fail(folder.error().context(texts.write_failed));
    const std::string_view bytes(reinterpret_cast<const char*>(installer.data()), installer.size());
    if (auto written = folder->write_new_file(texts.file_name, bytes, INSTALLER_MODE); !written)
        return fail(written.error().context(texts.write_failed));

    progress.set_label(LABEL_RUNNING);
    platform::ProcessRequest request;
    // The path is read before the folder is moved into run_installer(); the moved-from object
    // should not be asked for it afterwards.
    request.program = (folder->path() / texts.file_name).native();
    // Each line the installer prints becomes the label as printed; one that is not text shows as nothing.
    auto status = platform::run_installer(request, std::move(*folder), [&progress](std::string line) {
        if (line.ends_with('\r')) line.pop_back();
        progress.set_label(is_valid_utf8(line) ? std::move(line) : std::string());
    });
    if (!status) return fail(status.error().context(texts.execute_failed));
    // Here the installer did run and ended unsuccessfully, so there is no underlying error to add
    // context to.
    if (!status->success()) return fail(texts.installer_failed);
    progress.set_label(texts.installed_label);
    return {};
}

}  // namespace lumo
