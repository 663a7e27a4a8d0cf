#pragma once
// After Yes to the update question: fetch the manifest again, download the package it names, check it
// against the manifest's SHA-256 digest, keep it as "update.msi" in the cache folder and hand it to the
// Windows Installer. A successful installation ends the process with status 0.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "update/update_check.hpp"

namespace lumo {

inline constexpr const char* UPDATE_PACKAGE_NAME = "update.msi";

// "sha256:" and the SHA-256 digest of `package` in lower-case hexadecimal.
std::string package_digest_text(std::string_view package);

// Success when there was nothing to install (no package for this platform, or no newer version any
// more); otherwise it returns only with an error, the installation having ended the program.
Status download_and_install_update(const UpdateSettings& settings);

// "msiexec" "/i" `package` "/norestart"; on exit code 0 the process ends with status 0.
Status run_msi_installer(const std::filesystem::path& package);

}  // namespace lumo
