/*
 * Runs one update check from the manifest request to the user's answer, and passes a Yes on to
 * download_and_install_update. run_update_check first completes the settings, then lets
 * check_for_update fetch, parse and compare. Errors up to that point go only to standard error,
 * while a failed installation is shown to the user. The functions keep no state between calls;
 * everything that reaches outside is taken from the settings.
 */
#include "update/update_check.hpp"

#include <compare>
#include <iostream>

#include "platform/dialogs.hpp"
#include "platform/installer_run.hpp"
#include "update/semver.hpp"
#include "update/update_install.hpp"

namespace lumo {

namespace {

constexpr const char* CHECK_FAILED = "Update check failed: ";
constexpr const char* UPDATE_AVAILABLE_LINE = "Update available: v";
constexpr const char* QUESTION_TITLE = "New Version Available";
constexpr const char* QUESTION_FIRST_LINE = "Update available";
constexpr const char* QUESTION_LAST_LINE = " Would You like to update?";
constexpr const char* FAILURE_TITLE = "Update Failed";

// Any answer other than Yes counts as a refusal.
bool ask_in_dialog(const std::string& title, const std::string& text) {
    return platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::YesNo, title,
                                    text) == platform::DialogAnswer::Yes;
}

void tell_in_dialog(const std::string& title, const std::string& text) {
    platform::message_dialog(platform::DialogLevel::Info, platform::DialogButtons::Ok, title, text);
}

}  // namespace

// Works on its own copy and replaces only empty members, so applying it to completed settings
// changes nothing. Calling an empty std::function would throw, which is why this has to run before
// the callbacks are used.
UpdateSettings with_defaults(UpdateSettings settings) {
    if (!settings.ask_yes_no) settings.ask_yes_no = ask_in_dialog;
    if (!settings.show_message) settings.show_message = tell_in_dialog;
    if (!settings.install_still_runs) settings.install_still_runs = platform::an_installer_still_runs;
    return settings;
}

Result<Manifest> fetch_manifest(const UpdateSettings& settings) {
    auto body = platform::http_get(settings.manifest_url, settings.http);
    // The HTTP error wraps the plain error together with the stage it failed in; only the plain
    // error is passed on here.
    if (!body) return fail(body.error().error.context(FAILED_TO_FETCH_MANIFEST));
    return with_context(read_manifest(*body), FAILED_TO_PARSE_MANIFEST);
}

// Against the current "0.0.22", "0.0.23" and "0.0.22+1" are newer, while "0.0.22" and
// "0.0.22-rc.1" are not.
Result<bool> is_newer_than_current(const std::string& manifest_version) {
    auto offered = with_context(parse_version(manifest_version), INVALID_VERSION);
    if (!offered) return fail(offered.error());
    auto current = parse_version(CURRENT_VERSION);
    if (!current) return fail(current.error().context(INVALID_VERSION));
    return compare_versions(*offered, *current) == std::strong_ordering::greater;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdateSettings& settings) {
    auto manifest = fetch_manifest(settings);
    if (!manifest) return fail(manifest.error());
    // Judged before the platform lookup, so a malformed version is an error even when the manifest
    // has no package for this platform.
    auto newer = is_newer_than_current(manifest->version);
    if (!newer) return fail(newer.error());
    // A newer release without a package for this platform is no offer at all.
    if (!*newer || !manifest->platforms.contains(UPDATE_PLATFORM_KEY)) return std::optional<UpdateOffer>();
    return std::optional<UpdateOffer>(UpdateOffer{std::move(manifest->version), std::move(manifest->notes)});
}

void run_update_check(const UpdateSettings& given) {
    const UpdateSettings settings = with_defaults(given);
    auto offer = check_for_update(settings);
    if (!offer) {
        std::cerr << CHECK_FAILED << offer.error().message() << '\n' << std::flush;
        return;
    }
    // The outer Result was checked above; this inner optional is empty when there is nothing to
    // offer.
    if (!*offer) return;
    const UpdateOffer& update = **offer;
    // Printed before the check for a running installer, so the offer reaches standard output even
    // when no question follows.
    std::cout << UPDATE_AVAILABLE_LINE << update.version << '\n' << update.notes << '\n' << std::flush;
    // A second installation beside one still running would be refused by the installer, and told as failed.
    if (settings.install_still_runs()) return;

    const std::string question =
        std::string(QUESTION_FIRST_LINE) + '\n' + update.notes + '\n' + QUESTION_LAST_LINE;
    // A Yes agrees to updating, not to this exact version: download_and_install_update fetches the
    // manifest again and installs what it names then.
    if (!settings.ask_yes_no(QUESTION_TITLE, question)) return;

    // Returns only when the installation did not end the program.
    if (auto installed = download_and_install_update(settings); !installed)
        settings.show_message(FAILURE_TITLE, installed.error().message());
}

void run_update_check() {
    run_update_check(UpdateSettings{});
}

}  // namespace lumo
