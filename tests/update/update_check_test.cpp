/*
 * Drives the update check against a local test server, from fetching the manifest to the dialogs
 * and the installer. The first tests call check_for_update and look at its result: an error, no
 * offer, or an offer with version and notes. The later ones call run_update_check, which returns
 * nothing, so they judge it by its output, the recorded questions and messages, the server's hit
 * counts and the installer's calls. Routes and the answer to the question must be set before the
 * run that uses them. The last test runs the check twice in one fixture, so its counts add up over
 * both runs.
 */
#include <gtest/gtest.h>

#include "support/held_installer.hpp"
#include "update_fixture.hpp"

namespace lumo::test {
namespace {

using namespace std::chrono_literals;

class UpdateCheck : public UpdateTest {};

TEST_F(UpdateCheck, OffersOnlyANewerVersionWithAWindowsPackage) {
    struct Case {
        const char* name;
        std::string manifest;
        bool offered;
    };
    // Nothing here downloads the package, so the address and the made-up digests only have to be
    // present in the manifest.
    const std::string url = "https://127.0.0.1/x.msi";
    // The manifest of the last case is built without a package address and so has no Windows
    // entry: a newer version alone is not enough for an offer. "0.0.22+1" is offered because build
    // metadata counts in this program's version order.
    const Case cases[] = {
        {"newer", manifest_json("0.0.23", "Fixes", url, "sha256:00"), true},
        {"newer by build", manifest_json("0.0.22+1", "Fixes", url, "sha256:00"), true},
        {"equal", manifest_json("0.0.22", "Fixes", url, "sha256:00"), false},
        {"older", manifest_json("0.0.21", "Fixes", url, "sha256:00"), false},
        {"pre-release of the current", manifest_json("0.0.22-rc.1", "Fixes", url, "sha256:00"), false},
        {"newer without a windows package", manifest_json("0.0.23", "Fixes"), false},
    };
    for (const Case& c : cases) {
        server.route(MANIFEST_PATH, Route::answer(c.manifest));
        auto offer = check_for_update(settings());
        ASSERT_TRUE(offer) << c.name << ": " << offer.error().full_report();
        // Two layers are at work: the outer result says whether the check itself succeeded, the
        // inner one whether there is anything to offer. Having no update is a success with an
        // empty inner value, not an error.
        EXPECT_EQ(offer->has_value(), c.offered) << c.name;
    }

    server.route(MANIFEST_PATH,
                 Route::answer(manifest_json("0.0.23+build.7", "Line one\nLine two", url, "s")));
    auto offer = check_for_update(settings());
    ASSERT_TRUE(offer && offer->has_value());
    EXPECT_EQ((*offer)->version, "0.0.23+build.7") << "the version as the manifest spells it";
    EXPECT_EQ((*offer)->notes, "Line one\nLine two");
}

TEST_F(UpdateCheck, FailuresCarryTheStepsMessageOverTheCause) {
    struct Case {
        const char* name;
        Route route;
        const char* message;
    };
    // The 503 page fails in parsing and not in fetching, so the message follows from the body and
    // not from the status. In the oversized case 1 << 20 adds 1,048,576 spaces after a complete
    // manifest; trailing white space is valid JSON, so only the size limit can refuse it.
    const Case cases[] = {
        {"leading v", Route::answer(manifest_json("v0.0.23", "n", "https://h/x.msi", "s")),
         "Server returned an invalid version string"},
        {"error page", Route::answer("<html>Service Unavailable</html>", 503),
         "Failed to parse update manifest"},
        {"no notes", Route::answer(R"({"version":"0.0.23","platforms":{}})"),
         "Failed to parse update manifest"},
        {"no answer", Route::silent(), "Failed to fetch update manifest"},
        // A valid manifest, but more than the 1 MiB a manifest may be, or slower than its time-out.
        {"over 1 MiB",
         Route::answer(manifest_json("0.0.23", "n", "https://h/x.msi", "s") + std::string(1 << 20, ' ')),
         "Failed to fetch update manifest"},
        {"trickling", Route::trickling(manifest_json("0.0.23", "n", "https://h/x.msi", "s"), 20ms),
         "Failed to fetch update manifest"},
    };
    for (const Case& c : cases) {
        server.route(MANIFEST_PATH, c.route);
        UpdateSettings s = settings();
        // Short limits keep the silent and the trickling routes from holding up the test for the
        // usual time-outs. They are set on a fresh copy of the settings in each round.
        s.http.response_timeout = 200ms;
        s.http.body.timeout = 300ms;
        auto offer = check_for_update(s);
        ASSERT_FALSE(offer) << c.name;
        EXPECT_EQ(offer.error().message(), c.message) << c.name;
        // The message names only the step that failed; the reason must still be there underneath
        // for a full report.
        EXPECT_FALSE(offer.error().causes().empty()) << c.name;
    }
}

TEST_F(UpdateCheck, ClosedPortFailsFastWithOneLineOnStandardError) {
    UpdateSettings s = settings();
    s.manifest_url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_update_check(s);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the top message is printed, on a single line and without its causes. The comparison is
    // exact, so any further output would fail the test.
    EXPECT_EQ(err, "Update check failed: Failed to fetch update manifest\n");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(UpdateCheck, NothingNewerWritesNothingAndAsksNothing) {
    server.route(MANIFEST_PATH, Route::answer(manifest_json("0.0.22", "Same", "https://h/x.msi", "s")));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_update_check(settings());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Being up to date is the ordinary case at a start, so it must not leave even a line of
    // output.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(questions.empty());
}

TEST_F(UpdateCheck, DeclinedOfferDownloadsNothing) {
    publish("0.0.23", "package bytes", "Faster sorting\nFewer crashes");
    answer_yes = false;
    testing::internal::CaptureStdout();
    run_update_check(settings());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Update available: v0.0.23\nFaster sorting\nFewer crashes\n");
    ASSERT_EQ(questions.size(), 1u);
    // The dialog leaves out the version number that standard output shows, and both carry the
    // notes with their line breaks.
    EXPECT_EQ(questions[0],
              (Dialog{"New Version Available",
                      "Update available\nFaster sorting\nFewer crashes\n Would You like to update?"}));
    // One manifest request and no package request show that the download waits for a Yes.
    EXPECT_EQ(server.hits(MANIFEST_PATH), 1);
    EXPECT_EQ(server.hits(PACKAGE_PATH), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(installer_calls().empty());
}

TEST_F(UpdateCheck, AcceptedOfferThatFailsShowsOnlyTheTopMessage) {
    publish("0.0.23", "package bytes");
    // The host now serves something else than the manifest promised.
    server.route(PACKAGE_PATH, Route::answer("tampered bytes"));
    answer_yes = true;
    testing::internal::CaptureStdout();
    run_update_check(settings());
    // The output is captured only to keep it out of the test log; this call also ends the capture.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.hits(MANIFEST_PATH), 2) << "the manifest is fetched again after Yes";
    ASSERT_EQ(messages.size(), 1u);
    // The expected digest belongs to the bytes that were published, the other one to the bytes the
    // server sent. The dialog shows this message alone, without the steps around it, and the
    // mismatch ends the update before the installer is started.
    EXPECT_EQ(messages[0],
              (Dialog{"Update Failed", "Checksum mismatch: expected " + package_digest_text("package bytes") +
                                           ", got " + package_digest_text("tampered bytes")}));
    EXPECT_TRUE(installer_calls().empty());
}

// An install of ours still running, this very update perhaps, left to finish by a run that has ended: no
// second one is offered, nor started, until it has ended.
TEST_F(UpdateCheck, NoOfferWhileAnInstallOfOursStillRuns) {
    publish("0.0.23", "package bytes");
    answer_yes = true;
    script_installer(1603);
    HeldInstaller installing;
    // Without an install that is really running, the empty lists below would prove nothing about
    // holding back.
    ASSERT_TRUE(installing.runs());
    testing::internal::CaptureStdout();
    run_update_check(settings());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(server.hits(PACKAGE_PATH), 0);
    EXPECT_TRUE(installer_calls().empty());
    EXPECT_TRUE(messages.empty());

    // Once the held install ends, the same settings and the same answer lead to an offer. This
    // shows that the first run was stopped by the install and not by the manifest or the fixture.
    installing.let_go();
    testing::internal::CaptureStdout();
    run_update_check(settings());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(questions.size(), 1u) << "offered once the install has ended";
    // The count covers both runs, so the one call belongs to the second.
    EXPECT_EQ(installer_calls().size(), 1u);
}

}  // namespace
}  // namespace lumo::test
