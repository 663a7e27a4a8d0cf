#pragma once
// Once per start, on a detached thread of its own: ask the update host whether a newer release
// exists and, if the user agrees, have it downloaded and installed.
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/http.hpp"
#include "update/manifest.hpp"

namespace lumo {

inline constexpr const char* CURRENT_VERSION = "0.0.22";
// No update host exists yet: a name under the reserved ".invalid" domain never resolves, so the check
// fails at once and quietly (its one line on standard error).
inline constexpr const char* UPDATE_MANIFEST_URL = "https://updates.lumo.invalid/latest.json";
// The only entry of the manifest's `platforms` this program looks at.
inline constexpr const char* UPDATE_PLATFORM_KEY = "windows-x86_64";

inline constexpr const char* FAILED_TO_FETCH_MANIFEST = "Failed to fetch update manifest";
inline constexpr const char* FAILED_TO_PARSE_MANIFEST = "Failed to parse update manifest";
inline constexpr const char* INVALID_VERSION = "Server returned an invalid version string";

// Where the update path reaches outside the program. Empty members take the platform's own; tests
// replace them.
struct UpdateSettings {
    std::string manifest_url = UPDATE_MANIFEST_URL;
    // The client; its body limits are the manifest's.
    platform::HttpSettings http;
    // The limits of the package download, in place of the manifest's.
    platform::BodyLimits package_body = platform::PACKAGE_BODY;
    // Yes/No question (title, text) of level information; true only for Yes.
    std::function<bool(const std::string&, const std::string&)> ask_yes_no;
    // Message (title, text) of level information with an OK button.
    std::function<void(const std::string&, const std::string&)> show_message;
    // Whether an install of ours still runs (this update among them, left to finish by an earlier run).
    std::function<bool()> install_still_runs;
};

// Fills in the defaults of the members left empty.
UpdateSettings with_defaults(UpdateSettings settings);

struct UpdateOffer {
    std::string version;  // as the manifest spells it
    std::string notes;
};

// GET of the manifest and its reading; "Failed to fetch update manifest" or "Failed to parse update
// manifest" over the cause.
Result<Manifest> fetch_manifest(const UpdateSettings& settings);

// True when `manifest_version` orders strictly after CURRENT_VERSION; an invalid version is the error
// "Server returned an invalid version string" over the parser's.
Result<bool> is_newer_than_current(const std::string& manifest_version);

// The offer when the manifest names a newer version with a package for this platform; nothing otherwise.
Result<std::optional<UpdateOffer>> check_for_update(const UpdateSettings& settings);

// The body of the update thread: the check, the question, the installation, and the failure report. No
// question is asked while an install of ours still runs: the offer waits for a later start.
void run_update_check(const UpdateSettings& settings);
void run_update_check();

}  // namespace lumo
