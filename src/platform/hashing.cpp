/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes it as hexadecimal text. Both
 * one-shot forms and the file form feed a local Sha256, whose order is construct, update any
 * number of times, then hex once. File trouble goes back to the caller as an error, while an
 * OpenSSL failure ends in fatal.
 */
#include "platform/hashing.hpp"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/fatal.hpp"

namespace lumo::platform {

namespace {

constexpr const char* OPEN_FAILED = "Failed to open ";
constexpr const char* READ_FAILED = "Failed to read ";
constexpr std::size_t READ_CHUNK = 1 << 16;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// OpenSSL failing here means memory is exhausted or the library is broken: no caller could do anything
// useful with that.
struct Sha256::Context {
    // unique_ptr skips its deleter for null, so a failed EVP_MD_CTX_new reaches the constructor's
    // check with nothing to free.
    struct Deleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->context || EVP_DigestInit_ex(context_->context.get(), EVP_sha256(), nullptr) != 1)
        fatal("SHA-256 digest could not be set up");
}

// Defined here because destroying context_ needs the complete Context, which the header only
// declares.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // An empty piece leaves the digest unchanged, and skipping it keeps the null pointer of an
    // empty span away from OpenSSL.
    if (size != 0 && EVP_DigestUpdate(context_->context.get(), data, size) != 1) fatal("SHA-256 digest update failed");
}

std::string Sha256::hex() {
    // Sized for OpenSSL's largest digest; length then says how many bytes were written, 32 for
    // SHA-256, giving 64 digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->context.get(), digest.data(), &length) != 1) fatal("SHA-256 digest failed");
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xa3 gives 'a' (10), then '3'.
        out += DIGITS[digest[i] >> 4];
        out += DIGITS[digest[i] & 0x0f];
    }
    return out;
}

std::string sha256_hex(std::span<const std::byte> data) {
    Sha256 sha;
    sha.update(data.data(), data.size());
    return sha.hex();
}

std::string sha256_hex(std::string_view data) { return sha256_hex(std::as_bytes(std::span(data))); }

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file) return fail(Error(errno_text(errno)).context(OPEN_FAILED + path.string()));
    Sha256 sha;
    std::array<char, READ_CHUNK> buffer;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        sha.update(buffer.data(), got);
        // A short count means end or error, and only ferror tells them apart. A file of exactly
        // 65536 bytes takes a second read, which gets 0.
        if (got < buffer.size()) {
            if (std::ferror(file.get())) return fail(Error(errno_text(errno)).context(READ_FAILED + path.string()));
            break;
        }
    }
    return sha.hex();
}

}  // namespace lumo::platform
