#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits, high digit first, in the digest's byte order.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace lumo::platform {

// One SHA-256 digest fed in pieces, for data that is read once and digested on the way (a copy that
// must be checked later against what was read).
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept = default;
    Sha256& operator=(Sha256&&) noexcept = default;
    ~Sha256();

    void update(const void* data, std::size_t size);
    // The digest of everything fed so far; the object is spent afterwards.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::span<const std::byte> data);
std::string sha256_hex(std::string_view data);

// Reads the file in pieces, so a large download is never held in memory at once.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace lumo::platform
