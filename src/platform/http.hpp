#pragma once
// Blocking HTTPS client: GET into memory or into a file. Only https is spoken, for the request and for
// every redirect, and the peer's certificate and host name are always verified. Proxies come from the
// usual environment variables. The HTTP status is not examined: whatever body arrives is returned.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace lumo::platform {

// How much of a response body is taken, and how long reading it may take: a server that trickles or
// never stops must not keep a thread reading, and its memory growing, without end.
struct BodyLimits {
    // Where the time-out is counted from: the arrival of the response (the whole body must come within
    // it), or the last byte received (the body may take as long as it keeps moving).
    enum class CountedFrom { response, last_byte };

    std::uint64_t max_bytes;
    std::chrono::milliseconds timeout;
    CountedFrom counted_from;
};

// A small document (the update manifest, a published digest): at most 1 MiB, all of it within 30 s.
inline constexpr BodyLimits DOCUMENT_BODY{std::uint64_t{1} << 20, std::chrono::seconds(30),
                                          BodyLimits::CountedFrom::response};
// A package (the update, the FFmpeg archive): at most 4 GiB; a large package on a slow line must still
// arrive, so its time-out counts from the last byte.
inline constexpr BodyLimits PACKAGE_BODY{std::uint64_t{4} << 30, std::chrono::seconds(30),
                                         BodyLimits::CountedFrom::last_byte};

struct HttpSettings {
    // Longest wait from the request until the response headers have arrived.
    std::chrono::milliseconds response_timeout{30'000};
    BodyLimits body = DOCUMENT_BODY;
    // Certificate authorities to trust in place of the system's store (tests); empty: the system's.
    std::filesystem::path ca_bundle;
};

// Where a GET failed: before the response arrived, while its body was read, or in the target file.
enum class HttpStage { request, body, create_file, write_file };

struct HttpError {
    HttpStage stage;
    Error error;
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

// The whole body of the response to a GET of `url`.
HttpResult<std::string> http_get(const std::string& url, const HttpSettings& settings = {});

// Streams the body of a GET of `url` into `target`, which is created (or emptied) once the response has
// arrived, so a failed request leaves no file behind.
HttpResult<void> http_get_to_file(const std::string& url, const std::filesystem::path& target,
                                  const HttpSettings& settings = {});

}  // namespace lumo::platform
