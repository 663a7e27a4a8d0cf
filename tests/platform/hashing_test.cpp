/*
 * Compares SHA-256 hex digests from three routes: text in memory, a file on disk, and an object
 * fed piece by piece. The in-memory function is held to known digests, and the other routes are
 * then compared with it, so a wrong result there would undermine them too.
 */
#include "platform/hashing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace lumo::platform {
namespace {

TEST(Sha256, KnownDigestsInLowerCaseHex) {
    EXPECT_EQ(sha256_hex(std::string_view()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // At 56 bytes the text fits one 64-byte block, but the padding byte and 8-byte length bring it
    // to 65, so a second block is needed.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256_hex(two_blocks), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, FileDigestMatchesMemoryDigestAcrossReadChunks) {
    const auto path = std::filesystem::temp_directory_path() / ("lumo-sha-" + std::to_string(::getpid()));
    std::string data;
    for (int i = 0; i < 300'000; ++i) data += static_cast<char>(i * 7 % 251);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(path, std::ios::binary) << data;
    auto digest = sha256_file_hex(path);
    // Removed ahead of the assertion, so a failed digest leaves no file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(digest) << digest.error().full_report();
    EXPECT_EQ(*digest, sha256_hex(data));
}

TEST(Sha256, MissingFileIsAnError) {
    auto digest = sha256_file_hex("/nonexistent/lumo/file");
    ASSERT_FALSE(digest);
    EXPECT_NE(digest.error().message().find("/nonexistent/lumo/file"), std::string::npos);
}

TEST(Sha256, DigestFedInPiecesMatchesTheWhole) {
    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>(i * 7);
    // The sizes sit on and around the 64-byte block; 99991 gives two large pieces and a last one
    // of 18 bytes.
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{99991}}) {
        Sha256 digest;
        for (std::size_t at = 0; at < data.size(); at += piece)
            digest.update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(digest.hex(), sha256_hex(data)) << piece;
    }
    EXPECT_EQ(Sha256().hex(), sha256_hex(std::string_view{}));
}

}  // namespace
}  // namespace lumo::platform
