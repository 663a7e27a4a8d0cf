#include "update/update_install.hpp"

#include <system_error>

#include "platform/exit.hpp"
#include "platform/hashing.hpp"
#include "platform/http.hpp"
#include "platform/installer_run.hpp"
#include "platform/process.hpp"
#include "platform/project_dirs.hpp"
#include "platform/temp_file.hpp"

namespace lumo {

namespace {

constexpr const char* DIGEST_PREFIX = "sha256:";
constexpr const char* DOWNLOAD_FAILED = "Failed to download update";
constexpr const char* READ_FAILED = "Failed to read update download";
constexpr const char* CHECKSUM_MISMATCH = "Checksum mismatch: expected ";
constexpr const char* CHECKSUM_GOT = ", got ";
constexpr const char* TEMP_CREATE_FAILED = "Failed to create temp file for update";
constexpr const char* TEMP_WRITE_FAILED = "Failed to write update to temp file";
constexpr const char* PERSIST_FAILED = "failed to persist temporary file path: ";
constexpr const char* PACKAGE_SUFFIX = ".msi";
constexpr const char* INSTALLER = "msiexec";
constexpr const char* INSTALL_FLAG = "/i";
constexpr const char* NO_RESTART_FLAG = "/norestart";
constexpr const char* LAUNCH_FAILED = "Failed to launch msiexec";
constexpr const char* INSTALLER_FAILED = "msiexec failed with exit code ";
constexpr const char* INSTALLER_KILLED = "msiexec was ended by signal ";

}  // namespace

std::string package_digest_text(std::string_view package) {
    return DIGEST_PREFIX + platform::sha256_hex(package);
}

Status download_and_install_update(const UpdateSettings& given) {
    const UpdateSettings settings = with_defaults(given);
    auto manifest = fetch_manifest(settings);
    if (!manifest) return fail(manifest.error());

    // The manifest may have changed since the question: never install anything but a newer release.
    auto newer = is_newer_than_current(manifest->version);
    if (!newer) return fail(newer.error());
    auto asset = manifest->platforms.find(UPDATE_PLATFORM_KEY);
    if (!*newer || asset == manifest->platforms.end()) return {};

    platform::HttpSettings package_http = settings.http;
    package_http.body = settings.package_body;
    auto package = platform::http_get(asset->second.url, package_http);
    if (!package) {
        const bool in_body = package.error().stage == platform::HttpStage::body;
        return fail(package.error().error.context(in_body ? READ_FAILED : DOWNLOAD_FAILED));
    }

    const std::string digest = package_digest_text(*package);
    if (digest != asset->second.signature)
        return fail(CHECKSUM_MISMATCH + asset->second.signature + CHECKSUM_GOT + digest);

    auto dirs = project_dirs();
    if (!dirs) return fail(dirs.error());
    const std::filesystem::path& cache = dirs->cache_dir;
    // A failure here shows up when the temporary file cannot be made in the folder.
    std::error_code ignored;
    std::filesystem::create_directories(cache, ignored);

    // Made beside its target, so the final rename stays on one file system.
    auto temp = with_context(platform::TempFile::create_in(cache, PACKAGE_SUFFIX), TEMP_CREATE_FAILED);
    if (!temp) return fail(temp.error());
    if (auto written = temp->write_all(*package); !written)
        return fail(written.error().context(TEMP_WRITE_FAILED));

    const std::filesystem::path target = cache / UPDATE_PACKAGE_NAME;
    if (auto persisted = temp->persist(target); !persisted)
        return fail(PERSIST_FAILED + persisted.error().message());
    return run_msi_installer(target);
}

Status run_msi_installer(const std::filesystem::path& package) {
    platform::ProcessRequest request;
    request.program = INSTALLER;
    request.args = {INSTALL_FLAG, package.string(), NO_RESTART_FLAG};
    // A console allowed: the Windows Installer shows its own user interface. An installation cut off
    // half-way can leave the program broken, so it is left to finish if we end.
    auto run = platform::run_installer(request);
    if (!run) return fail(run.error().context(LAUNCH_FAILED));
    const platform::ExitStatus& status = *run;
    if (status.success()) platform::exit_process(0);
    if (!status.code) return fail(INSTALLER_KILLED + std::to_string(status.signal));
    return fail(INSTALLER_FAILED + std::to_string(*status.code));
}

}  // namespace lumo
