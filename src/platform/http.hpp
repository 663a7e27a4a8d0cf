#pragma once
// Blocking HTTPS client: GET into memory or into a file. Only https is spoken, for the request and for
// every redirect, and the peer's certificate and host name are always verified. Proxies come from the
// usual environment variables. The HTTP status is not examined: whatever body arrives is returned.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "error.hpp"

namespace lumo::platform {

struct HttpSettings {
    // Longest wait from the request until the response headers have arrived.
    std::chrono::milliseconds response_timeout{30'000};
    // Longest pause while reading the body; counted from the last byte received, so a large download
    // on a slow line is not cut off while it still moves.
    std::chrono::milliseconds body_timeout{30'000};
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
