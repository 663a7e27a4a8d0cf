#pragma once
// An update host on 127.0.0.1 with the test CA, and recorders for the dialogs and the installer run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_bin.hpp"
#include "support/https_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_user_dirs.hpp"
#include "update/update_check.hpp"
#include "update/update_install.hpp"

namespace lumo::test {

struct Dialog {
    std::string title;
    std::string text;
    friend bool operator==(const Dialog&, const Dialog&) = default;
};

class UpdateTest : public ::testing::Test {
protected:
    static constexpr const char* MANIFEST_PATH = "/latest.json";
    static constexpr const char* PACKAGE_PATH = "/lumo-0.0.23.msi";

    // The manifest JSON; the package entry only when `url` is given.
    static std::string manifest_json(const std::string& version, const std::string& notes,
                                     const std::string& url = "", const std::string& signature = "") {
        nlohmann::ordered_json doc = {
            {"version", version}, {"notes", notes}, {"platforms", nlohmann::json::object()}};
        if (!url.empty()) doc["platforms"]["windows-x86_64"] = {{"url", url}, {"signature", signature}};
        return doc.dump();
    }

    // Serves `package` and a manifest of `version` naming it with its right digest.
    void publish(const std::string& version, const std::string& package, const std::string& notes = "Fixes") {
        server.route(PACKAGE_PATH, Route::answer(package));
        server.route(MANIFEST_PATH, Route::answer(manifest_json(version, notes, server.url(PACKAGE_PATH),
                                                                package_digest_text(package))));
    }

    UpdateSettings settings() {
        UpdateSettings s;
        s.manifest_url = server.url(MANIFEST_PATH);
        s.http.ca_bundle = HttpsServer::ca_bundle();
        s.ask_yes_no = [this](const std::string& title, const std::string& text) {
            questions.push_back({title, text});
            return answer_yes;
        };
        s.show_message = [this](const std::string& title, const std::string& text) {
            messages.push_back({title, text});
        };
        return s;
    }

    std::filesystem::path cache() const { return user_dirs.data_home() / "Quorvell" / "Lumo" / "cache"; }

    std::vector<std::filesystem::path> cache_entries() const {
        std::vector<std::filesystem::path> names;
        if (!std::filesystem::exists(cache())) return names;
        for (const auto& entry : std::filesystem::directory_iterator(cache()))
            names.push_back(entry.path().filename());
        return names;
    }

    // The installer's stand-in records its calls; it answers 0 unless a test scripts it otherwise.
    void script_installer(int exit_code) { bin.add("msiexec", "exit " + std::to_string(exit_code) + "\n"); }
    std::vector<std::vector<std::string>> installer_calls() const { return bin.calls("msiexec"); }

    FakeBin bin;
    ScopedEnv path = bin.prepend_to_path();
    // A temporary folder of the test's own: the check looks there for installs of ours that still run, and
    // those of other tests running beside it must not count.
    TempDir temp{"lumo-update-tmp-"};
    ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
    HttpsServer server;
    TempUserDirs user_dirs;
    bool answer_yes = false;
    std::vector<Dialog> questions;
    std::vector<Dialog> messages;
};

}  // namespace lumo::test
