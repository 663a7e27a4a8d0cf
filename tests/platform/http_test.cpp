/*
 * Runs the HTTPS client against local test servers and checks both what arrives and how failures
 * are reported. Each test registers routes on a server, fetches one of its addresses with settings
 * that trust the test CA, and looks at the body or at the error. An error pairs a stage (request,
 * body, create_file or write_file) with a message, so the tests can tell how far a transfer got.
 * The file variant goes through the same stages and adds the two that concern the target file.
 */
#include "platform/http.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace lumo::platform {
namespace {

using namespace std::chrono_literals;
using test::HttpsServer;
using test::read_file;
using test::Route;
using test::TempDir;

// Default settings check certificates against the system store, which does not know the test
// servers' CA, so a test that expects an answer has to start from these settings.
HttpSettings trusting_test_ca() {
    HttpSettings settings;
    settings.ca_bundle = HttpsServer::ca_bundle();
    return settings;
}

TEST(HttpGet, ReturnsTheBodyWhateverTheStatus) {
    HttpsServer server;
    server.route("/ok", Route::answer("hello"));
    // A 404 still counts as success: the caller gets the error page as the body and no sign of the
    // status. Only a transfer that breaks down yields an error.
    server.route("/gone", Route::answer("error page", 404));
    auto ok = http_get(server.url("/ok"), trusting_test_ca());
    ASSERT_TRUE(ok) << ok.error().error.full_report();
    EXPECT_EQ(*ok, "hello");
    auto gone = http_get(server.url("/gone"), trusting_test_ca());
    ASSERT_TRUE(gone) << gone.error().error.full_report();
    EXPECT_EQ(*gone, "error page");
}

TEST(HttpGet, FollowsHttpsRedirects) {
    HttpsServer server;
    server.route("/old", Route::redirect(server.url("/new")));
    server.route("/new", Route::answer("moved here"));
    auto body = http_get(server.url("/old"), trusting_test_ca());
    ASSERT_TRUE(body) << body.error().error.full_report();
    EXPECT_EQ(*body, "moved here");
}

// Every way of reaching something other than a verified HTTPS peer fails before any body is read.
TEST(HttpGet, RefusesAnythingButVerifiedHttps) {
    // The three servers offer the same page and differ only in their certificate, so a refusal can
    // come only from the certificate check.
    HttpsServer trusted;
    HttpsServer self_signed(HttpsServer::Certificate::untrusted);
    HttpsServer wrong_name(HttpsServer::Certificate::wrong_name);
    trusted.route("/page", Route::answer("secret"));
    self_signed.route("/page", Route::answer("secret"));
    wrong_name.route("/page", Route::answer("secret"));
    // This address uses the right port with the wrong scheme. It serves twice: fetched directly,
    // and as a redirect target, because a check of the first address alone would miss a downgrade
    // along the way.
    const std::string plain = "http://127.0.0.1:" + std::to_string(trusted.port()) + "/page";
    trusted.route("/to-plain", Route::redirect(plain));

    struct Case {
        const char* name;
        std::string url;
        HttpSettings settings;
        // A fragment to look for in the error message, so a case cannot pass by failing for an
        // unrelated reason.
        const char* reason;
    };
    const Case cases[] = {
        {"plain http address", plain, trusting_test_ca(), "Unsupported protocol"},
        {"redirect to plain http", trusted.url("/to-plain"), trusting_test_ca(), "Unsupported protocol"},
        {"certificate no trusted CA signed", self_signed.url("/page"), trusting_test_ca(), "certificate"},
        {"test CA not given: system store", trusted.url("/page"), HttpSettings{}, "certificate"},
        {"host name not in the certificate", wrong_name.url("/page"), trusting_test_ca(), "certificate"},
    };
    for (const Case& c : cases) {
        auto body = http_get(c.url, c.settings);
        // The body is read for the message only when the assertion fails, which is exactly when
        // there is one.
        ASSERT_FALSE(body) << c.name << ": got " << *body;
        EXPECT_EQ(body.error().stage, HttpStage::request) << c.name;
        EXPECT_NE(body.error().error.message().find(c.reason), std::string::npos)
            << c.name << ": " << body.error().error.message();
    }
}

TEST(HttpGet, ClosedPortFailsAtOnce) {
    auto body =
        http_get("https://127.0.0.1:" + std::to_string(test::closed_port()) + "/x", trusting_test_ca());
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().stage, HttpStage::request);
}

TEST(HttpGet, TimesOutWaitingForTheResponseAndReadingTheBody) {
    HttpsServer server;
    server.route("/silent", Route::silent());
    server.route("/stalls", Route::stalling(std::string(4096, 'x')));
    HttpSettings settings = trusting_test_ca();
    // Two separate limits: response_timeout covers the wait for the response, and body.timeout the
    // reading after it. The stage and the message show which one ran out.
    settings.response_timeout = 200ms;
    settings.body.timeout = 200ms;

    auto silent = http_get(server.url("/silent"), settings);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().stage, HttpStage::request);
    EXPECT_EQ(silent.error().error.message(), "Timed out waiting for the response");

    // A busy machine may take a while for the handshake: only the body's time-out is tested here.
    settings.response_timeout = 10s;
    auto stalls = http_get(server.url("/stalls"), settings);
    ASSERT_FALSE(stalls);
    EXPECT_EQ(stalls.error().stage, HttpStage::body);
    EXPECT_EQ(stalls.error().error.message(), "Timed out reading the response body");
}

// A server that trickles, or never stops, must not keep the reading thread and its memory growing
// without end.
TEST(HttpGet, StopsABodyAtItsCaps) {
    HttpsServer server;
    // 40 bytes at 20 ms each take about 800 ms. That is too long for a 300 ms limit on the whole
    // body, yet each gap is far below 300 ms, so the same route fails as a document and succeeds
    // as a package.
    server.route("/trickle", Route::trickling(std::string(40, 't'), 20ms));
    // 40 times 64 KiB is 2,621,440 bytes, above both the 1,048,576 byte cap and the 100,000 byte
    // cap used below.
    server.route("/endless", Route::repeated(std::string(64 * 1024, 'e'), 40));

    // A document: the whole body within its time-out, and at most 1 MiB of it.
    HttpSettings document = trusting_test_ca();
    document.body.timeout = 300ms;
    auto trickled = http_get(server.url("/trickle"), document);
    ASSERT_FALSE(trickled);
    EXPECT_EQ(trickled.error().stage, HttpStage::body);
    EXPECT_EQ(trickled.error().error.message(), "Timed out reading the response body");
    // The body limits are left alone here, so the size in the message is the default cap.
    auto endless = http_get(server.url("/endless"), trusting_test_ca());
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().stage, HttpStage::body);
    EXPECT_EQ(endless.error().error.message(), "The response body is larger than 1048576 bytes");

    // A package: the time-out counts from the last byte, so a slow body that keeps moving arrives whole,
    // up to its cap (4 GiB; less here), into a file as into memory.
    HttpSettings package = trusting_test_ca();
    package.body = PACKAGE_BODY;
    // The shift is done in 64 bits because 4 << 30 does not fit in a 32-bit int.
    EXPECT_EQ(package.body.max_bytes, std::uint64_t{4} << 30);
    package.body.timeout = 300ms;
    auto slow = http_get(server.url("/trickle"), package);
    ASSERT_TRUE(slow) << slow.error().error.full_report();
    EXPECT_EQ(*slow, std::string(40, 't'));
    package.body.max_bytes = 100'000;
    TempDir dir;
    // The same route through the file variant: the cap is reported as a body failure, not as a
    // write failure, although the bytes were bound for a file.
    auto capped = http_get_to_file(server.url("/endless"), dir.path() / "package", package);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().stage, HttpStage::body);
    EXPECT_EQ(capped.error().error.message(), "The response body is larger than 100000 bytes");
}

TEST(HttpGetToFile, StreamsTheBodyIntoTheFileReplacingAnOldOne) {
    HttpsServer server;
    std::string big;
    for (int i = 0; i < 1'500'000; ++i) big += static_cast<char>('a' + i % 26);
    server.route("/big", Route::answer(big));
    server.route("/empty", Route::answer(""));
    TempDir dir;
    const auto target = dir.path() / "archive.zip";
    std::ofstream(target) << "an older download that is longer than nothing";

    // The body has 1,500,000 bytes, more than the default cap of 1,048,576, so the default
    // settings would refuse it.
    HttpSettings package = trusting_test_ca();
    package.body = PACKAGE_BODY;
    auto done = http_get_to_file(server.url("/big"), target, package);
    ASSERT_TRUE(done) << done.error().error.full_report();
    EXPECT_EQ(read_file(target), big);

    // The target now holds 1,500,000 bytes. An empty body must still cut it to nothing, which
    // would go wrong if the file were opened only when the first bytes arrive.
    done = http_get_to_file(server.url("/empty"), target, trusting_test_ca());
    ASSERT_TRUE(done) << done.error().error.full_report();
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(HttpGetToFile, SaysWhichStepFailed) {
    HttpsServer server;
    server.route("/data", Route::answer(std::string(100'000, 'd')));
    TempDir dir;

    const auto untouched = dir.path() / "never.zip";
    // The request fails before the target is touched, so a download that never began cannot
    // destroy or create a file.
    auto refused = http_get_to_file("https://127.0.0.1:" + std::to_string(test::closed_port()) + "/data",
                                    untouched, trusting_test_ca());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stage, HttpStage::request);
    EXPECT_FALSE(std::filesystem::exists(untouched)) << "a failed request leaves no file";

    // A file where the folder should be.
    std::ofstream(dir.path() / "not-a-folder") << "x";
    // The server answers properly here, so the only thing left to fail is opening a path whose
    // parent is a regular file.
    auto create =
        http_get_to_file(server.url("/data"), dir.path() / "not-a-folder" / "a.zip", trusting_test_ca());
    ASSERT_FALSE(create);
    EXPECT_EQ(create.error().stage, HttpStage::create_file);

    // Every write to /dev/full fails with "no space left".
    auto write = http_get_to_file(server.url("/data"), "/dev/full", trusting_test_ca());
    ASSERT_FALSE(write);
    // Opening the device succeeds, which is why the failure belongs to the write stage and not to
    // create_file.
    EXPECT_EQ(write.error().stage, HttpStage::write_file);
}

}  // namespace
}  // namespace lumo::platform
