/*
 * Checks an update's way from the manifest to the installer: the version is compared, the package
 * downloaded, its SHA-256 digest compared with the manifest's signature text, and the file moved
 * into the cache folder as update.msi before msiexec gets its path. A local HTTPS server plays the
 * update host, and msiexec is a script on the PATH that records its calls. A successful install
 * ends the process, so that case runs in a child process, while the other tests use an installer
 * that fails or is not reached. Several tests also look at the cache folder, since its content
 * tells how far an install got.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "update_fixture.hpp"

namespace lumo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class UpdateInstall : public UpdateTest {};

// The length is given because the text holds a zero byte: without it the string would stop after
// "MSI". With the 12 leading bytes and 200,000 letters the package is 200,012 bytes long, and the
// zero and 0xff bytes show that it is handled as binary.
const std::string PACKAGE = std::string("MSI\0package\xff", 12) + std::string(200'000, 'p');

// Yes in the real question dialog and a successful installer end the process with status 0, from the
// update thread's code path, after the package was checked and kept as update.msi in the cache folder.
TEST(UpdateInstallExit, AcceptedUpdateInstallsAndEndsTheProcessWithStatusZero) {
    // Set up by hand instead of through UpdateTest, whose HttpsServer member would already be
    // running in the parent before the fork. The folders and environment variables do belong in
    // the parent: the child inherits them, and the parent can still read the results after the
    // child has ended.
    TempUserDirs user_dirs;
    const auto cache = user_dirs.data_home() / "Quorvell" / "Lumo" / "cache";
    FakeBin bin;
    bin.add("zenity", "exit 0\n");  // Yes
    bin.add("msiexec", "exit 0\n");
    ScopedEnv path = bin.prepend_to_path();
    // The check asks nothing while an install of ours still runs: those of tests running beside this one,
    // in the shared temporary folder, must not count.
    TempDir temp{"lumo-update-tmp-"};
    ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
    // Fixed display variables keep the dialog choice independent of the desktop the tests run on.
    // No display has to exist there, as the zenity script opens no window.
    ScopedEnv display("DISPLAY", ":99");
    display.set("WAYLAND_DISPLAY", std::nullopt);
    HttpsServer::ca_bundle();  // made before the fork, so the child leaves no folder of its own behind
    // The block runs in the child process. Status 7 is reached only if run_update_check returns,
    // so it can't be mistaken for the status 0 of an accepted update.
    EXPECT_EXIT(
        {
            // Made in the child: the parent's threads do not survive the fork.
            HttpsServer server;
            server.route("/package.msi", Route::answer(PACKAGE));
            server.route(
                "/latest.json",
                Route::answer(nlohmann::json{
                    {"version", "0.0.23"},
                    {"notes", "Faster\nSafer"},
                    {"platforms",
                     {{"windows-x86_64",
                       {{"url", server.url("/package.msi")}, {"signature", package_digest_text(PACKAGE)}}}}}}
                                  .dump()));
            UpdateSettings settings;
            settings.manifest_url = server.url("/latest.json");
            settings.http.ca_bundle = HttpsServer::ca_bundle();
            run_update_check(settings);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
    const auto question = bin.calls("zenity");
    // An ASSERT, because the lines below index question[0].
    ASSERT_EQ(question.size(), 1u);
    EXPECT_THAT(question[0], ::testing::Contains("--title=New Version Available"));
    // The manifest's notes, line break included, stand between the fixed first line and the
    // question.
    EXPECT_THAT(question[0],
                ::testing::Contains("--text=Update available\nFaster\nSafer\n Would You like to update?"));
    // The outer list allows exactly one call, the inner one exactly these arguments in this order.
    // The path must be that of the kept file, not of a temporary one.
    EXPECT_THAT(bin.calls("msiexec"),
                ElementsAre(ElementsAre("/i", (cache / "update.msi").string(), "/norestart")));
    EXPECT_EQ(read_file(cache / "update.msi"), PACKAGE);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), {}), 1) << "no temporary file left";
}

TEST_F(UpdateInstall, KeepsTheCheckedPackageAndReportsTheInstallersFailure) {
    // The manifest names this package with its right digest, so the installer's exit code is all
    // that fails here.
    publish("0.0.23", PACKAGE);
    // Exit codes are 8 bits on Linux: Windows Installer's 1603 cannot pass through the stand-in.
    script_installer(103);
    ASSERT_FALSE(std::filesystem::exists(cache())) << "the cache folder is made on the way";
    // A nonzero installer status lets this call return an error to look at, where success would
    // end the process.
    auto installed = download_and_install_update(settings());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "msiexec failed with exit code 103");
    EXPECT_THAT(installer_calls(),
                ElementsAre(ElementsAre("/i", (cache() / "update.msi").string(), "/norestart")));
    // The package stays in the cache after a failed installer run; only the error tells the caller
    // about the failure.
    EXPECT_EQ(read_file(cache() / "update.msi"), PACKAGE);
    EXPECT_THAT(cache_entries(), ElementsAre("update.msi"));
}

TEST_F(UpdateInstall, ReplacesThePackageOfAnEarlierRun) {
    std::filesystem::create_directories(cache());
    // The old file has more than 300,000 bytes and the new one 11, so writing over it without
    // cutting it off would leave an old tail behind. The unnamed stream is closed at the end of
    // this statement, before the install starts.
    std::ofstream(cache() / "update.msi")
        << "an older package, longer than the new one" << std::string(300'000, 'o');
    publish("0.0.23", "new package");
    script_installer(2);
    auto installed = download_and_install_update(settings());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "msiexec failed with exit code 2");
    EXPECT_EQ(read_file(cache() / "update.msi"), "new package");
    EXPECT_THAT(cache_entries(), ElementsAre("update.msi"));
}

TEST_F(UpdateInstall, PackageThatDoesNotMatchItsDigestIsNeverWritten) {
    const std::string digest = package_digest_text(PACKAGE);
    // Upper-casing also turns the prefix into "SHA256:", so its 7 characters are put back. Only
    // the hex digits then differ from the right digest, which shows that the comparison is
    // case-sensitive.
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.replace(0, 7, "sha256:");
    struct Case {
        const char* name;
        Route package;
        std::string signature;
        std::string served;  // what the client actually receives
    };
    // A 404 answer and an empty body end in the checksum message too: whatever body arrives is
    // hashed, and the digest alone turns it down.
    const Case cases[] = {
        {"other bytes", Route::answer("tampered"), digest, "tampered"},
        {"upper-case digits", Route::answer(PACKAGE), upper, PACKAGE},
        {"error page", Route::answer("not found", 404), digest, "not found"},
        {"empty body", Route::answer(""), digest, ""},
    };
    for (const Case& c : cases) {
        server.route(PACKAGE_PATH, c.package);
        server.route(MANIFEST_PATH,
                     Route::answer(manifest_json("0.0.23", "n", server.url(PACKAGE_PATH), c.signature)));
        auto installed = download_and_install_update(settings());
        ASSERT_FALSE(installed) << c.name;
        // Both digests appear in the message: the expected one just as the manifest spelled it,
        // the other computed from the bytes received.
        EXPECT_EQ(installed.error().message(),
                  "Checksum mismatch: expected " + c.signature + ", got " + package_digest_text(c.served))
            << c.name;
    }
    // The known SHA-256 of empty input ties package_digest_text to a fixed value, as the loop
    // above uses that function for its expectations.
    EXPECT_EQ(package_digest_text(""),
              "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(installer_calls().empty());
    // Even the folder is missing, so the digest is checked before anything is made in the cache.
    EXPECT_FALSE(std::filesystem::exists(cache()));
}

// Nothing is downloaded when the manifest fetched after Yes no longer offers a newer package.
TEST_F(UpdateInstall, InstallsNothingButANewerVersion) {
    server.route(PACKAGE_PATH, Route::answer(PACKAGE));
    const std::string url = server.url(PACKAGE_PATH);
    const std::string digest = package_digest_text(PACKAGE);
    // The running version counts as 0.0.22 here. A pre-release such as 0.0.22-rc.2 sorts before
    // 0.0.22 and so is not newer. The last case is newer, but without a url manifest_json leaves
    // the platforms object empty.
    const std::pair<const char*, std::string> cases[] = {
        {"older version", manifest_json("0.0.21", "n", url, digest)},
        {"same version", manifest_json("0.0.22", "n", url, digest)},
        {"pre-release of the current version", manifest_json("0.0.22-rc.2", "n", url, digest)},
        {"windows package gone", manifest_json("0.0.23", "n")},
    };
    for (const auto& [name, manifest] : cases) {
        server.route(MANIFEST_PATH, Route::answer(manifest));
        auto installed = download_and_install_update(settings());
        // Having nothing to install counts as success. The error is read only when the expectation
        // fails, since the streamed text is not evaluated otherwise.
        EXPECT_TRUE(installed) << name << ": " << installed.error().message();
    }
    // The hits add up over the four cases, so zero covers them all.
    EXPECT_EQ(server.hits(PACKAGE_PATH), 0);
    EXPECT_TRUE(installer_calls().empty());
    EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(UpdateInstall, EachFailingStepHasItsOwnMessage) {
    publish("0.0.23", PACKAGE);
    // Same host, port and path as the published package; only the scheme differs.
    const std::string plain_url = "http://127.0.0.1:" + std::to_string(server.port()) + PACKAGE_PATH;
    struct Case {
        const char* name;
        // Runs after the shared setup of each case and spoils one thing: a route, a setting or a
        // file.
        std::function<void(UpdateSettings&)> arrange;
        std::string message;
    };
    // The cases follow the order of the steps, from fetching the manifest to starting the
    // installer. A package that gets no answer is a download error, while one that stalls or
    // exceeds its cap is a read error. The cap is set to 200,011 bytes, one less than the package.
    const Case cases[] = {
        {"manifest host closed",
         [](UpdateSettings& s) {
             s.manifest_url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/l.json";
         },
         "Failed to fetch update manifest"},
        {"manifest is not one", [this](UpdateSettings&) { server.route(MANIFEST_PATH, Route::answer("{}")); },
         "Failed to parse update manifest"},
        {"package over plain http",
         [&](UpdateSettings&) {
             server.route(MANIFEST_PATH, Route::answer(manifest_json("0.0.23", "n", plain_url,
                                                                     package_digest_text(PACKAGE))));
         },
         "Failed to download update"},
        {"package never answered",
         [this](UpdateSettings& s) {
             server.route(PACKAGE_PATH, Route::silent());
             s.http.response_timeout = 200ms;
         },
         "Failed to download update"},
        {"package body stalls",
         [this](UpdateSettings& s) {
             server.route(PACKAGE_PATH, Route::stalling(PACKAGE));
             s.package_body.timeout = 200ms;
         },
         "Failed to read update download"},
        {"package over its cap", [](UpdateSettings& s) { s.package_body.max_bytes = PACKAGE.size() - 1; },
         "Failed to read update download"},
        {"a file where the cache folder should be",
         [this](UpdateSettings&) {
             // The loop has removed the parent folder, so it must be made again before a plain
             // file can take the cache folder's place.
             std::filesystem::create_directories(cache().parent_path());
             std::ofstream(cache()) << "x";
         },
         "Failed to create temp file for update"},
        {"installer cannot start",
         [this](UpdateSettings&) { std::filesystem::remove(bin.dir() / "msiexec"); },
         "Failed to launch msiexec"},
    };
    for (const Case& c : cases) {
        // Undoes what the case before changed: both routes are published again, the msiexec script
        // is put back and the cache is removed. This has to come before arrange, or it would wipe
        // out the fault just set up.
        publish("0.0.23", PACKAGE);
        script_installer(0);
        std::filesystem::remove_all(user_dirs.data_home() / "Quorvell");
        UpdateSettings s = settings();
        c.arrange(s);
        auto installed = download_and_install_update(s);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error().message(), c.message) << c.name;
    }
}

TEST_F(UpdateInstall, NoPerUserFoldersNoDownloadKept) {
    publish("0.0.23", PACKAGE);
    // XDG_DATA_HOME comes first and HOME is the fallback, so both must go before no data folder
    // can be found.
    user_dirs.set_env("XDG_DATA_HOME", std::nullopt);
    user_dirs.set_env("HOME", std::nullopt);
    auto installed = download_and_install_update(settings());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "failed to get project dir");
    EXPECT_TRUE(installer_calls().empty());
}

TEST_F(UpdateInstall, FailedMoveDeletesTheTemporaryFile) {
    publish("0.0.23", PACKAGE);
    // A folder where the package should go makes the replacing rename fail.
    std::filesystem::create_directories(cache() / "update.msi" / "inside");
    auto installed = download_and_install_update(settings());
    ASSERT_FALSE(installed);
    // rfind with position 0 tests for a prefix; the rest of the message is the cause and is left
    // open.
    EXPECT_EQ(installed.error().message().rfind("failed to persist temporary file path: ", 0), 0u)
        << installed.error().message();
    // This entry is the folder made above. A temporary file left behind would show up as a second
    // one.
    EXPECT_THAT(cache_entries(), ElementsAre("update.msi"));
    EXPECT_TRUE(installer_calls().empty());
}

}  // namespace
}  // namespace lumo::test
