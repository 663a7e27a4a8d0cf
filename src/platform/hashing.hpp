#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits, high digit first, in the digest's byte order.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace lumo::platform {

std::string sha256_hex(std::span<const std::byte> data);
std::string sha256_hex(std::string_view data);

// Reads the file in pieces, so a large download is never held in memory at once.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace lumo::platform
