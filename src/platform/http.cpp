/*
 * Runs one blocking GET through libcurl and streams the body into a sink, either memory or a file.
 * Both public calls make a sink and hand it to perform_get, which sets up a fresh handle whose
 * callbacks share one Transfer on its stack. Headers and body pieces refresh the clocks there, and
 * the body and progress callbacks check them against the time-outs. A callback can only tell
 * libcurl to stop, so it leaves the reason in the Transfer, where perform_get looks once the
 * transfer is over. A sink is finished only after a transfer that succeeded.
 */
#include "platform/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lumo::platform {

namespace {

constexpr const char* ONLY_HTTPS = "https";
constexpr long MAX_REDIRECTS = 10;
constexpr const char* RESPONSE_TIMED_OUT = "Timed out waiting for the response";
constexpr const char* BODY_TIMED_OUT = "Timed out reading the response body";
constexpr const char* BODY_TOO_LARGE = "The response body is larger than ";
constexpr const char* BYTES = " bytes";
constexpr const char* CURL_UNAVAILABLE = "Failed to set up the HTTP client";
constexpr const char* CREATE_FAILED = "Failed to create ";
constexpr const char* WRITE_FAILED = "Failed to write ";

using Clock = std::chrono::steady_clock;

// libcurl's global set-up is not thread-safe and must happen before any handle exists; the update
// thread and install workers may make their first request at the same time.
bool init_curl_once() {
    // A function-local static is initialised by one thread while others wait, so the set-up runs
    // once. Its result is kept: after a failure, later requests fail too, without another try.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// What the body is written to; returns an error to abort the transfer.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual std::optional<HttpError> write(const char* data, std::size_t size) = 0;
    // Called once after a complete transfer.
    virtual std::optional<HttpError> finish() = 0;
};

class MemorySink final : public BodySink {
public:
    std::optional<HttpError> write(const char* data, std::size_t size) override {
        body_.append(data, size);
        return std::nullopt;
    }
    std::optional<HttpError> finish() override { return std::nullopt; }
    // Moves the body out, so it is called once, after the transfer has succeeded.
    std::string take() { return std::move(body_); }

private:
    std::string body_;
};

// Opens its target on the first piece, or in finish when no piece came, so a request that fails
// before any body leaves the target untouched. Opening empties a file that already exists.
class FileSink final : public BodySink {
public:
    explicit FileSink(std::filesystem::path target) : target_(std::move(target)) {}

    std::optional<HttpError> write(const char* data, std::size_t size) override {
        if (auto error = open()) return error;
        if (std::fwrite(data, 1, size, file_.get()) != size) return write_error(errno);
        return std::nullopt;
    }

    std::optional<HttpError> finish() override {
        // An empty body still makes its (empty) file.
        if (auto error = open()) return error;
        // Released before closing, so that the deleter does not close the same stream again. The
        // result of fclose matters: buffered bytes may be written only now, and a full disk can
        // show up here first.
        std::FILE* file = file_.release();
        if (std::fclose(file) != 0) return write_error(errno);
        return std::nullopt;
    }

private:
    std::optional<HttpError> open() {
        if (file_) return std::nullopt;
        file_.reset(std::fopen(target_.c_str(), "wbe"));
        if (!file_) {
            // Saved at once, since building the message below could change errno.
            const int errnum = errno;
            return HttpError{HttpStage::create_file,
                             Error(errno_text(errnum)).context(CREATE_FAILED + target_.string())};
        }
        return std::nullopt;
    }

    HttpError write_error(int errnum) const {
        return HttpError{HttpStage::write_file,
                         Error(errno_text(errnum)).context(WRITE_FAILED + target_.string())};
    }

    std::filesystem::path target_;
    FileHandle file_;
};

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
    Transfer(const HttpSettings& settings, BodySink& sink, CURL* handle)
        : settings(settings), sink(sink), handle(handle) {}

    const HttpSettings& settings;
    BodySink& sink;
    CURL* handle;
    // Declared ahead of the two times that copy it, because members are initialised in order of
    // declaration.
    Clock::time_point started = Clock::now();
    Clock::time_point last_activity = started;
    Clock::time_point response_time = started;
    bool response_arrived = false;
    // Bytes accepted so far; a piece refused for its size is not counted.
    std::uint64_t body_bytes = 0;
    // Why a body piece was refused: the size limit or the sink's own error.
    std::optional<HttpError> sink_error;
    std::optional<HttpError> timed_out;
};

// Only the first call sets the time. Later pieces must not move it, or a time-out counted from the
// response would never run out.
void mark_response_arrived(Transfer& transfer) {
    if (transfer.response_arrived) return;
    transfer.response_arrived = true;
    transfer.response_time = Clock::now();
}

// Sets `timed_out` once a time-out has passed; true then.
bool has_timed_out(Transfer& transfer) {
    // The first time-out found stays, so the stage it names cannot change between the callback
    // that stops the transfer and perform_get.
    if (transfer.timed_out) return true;
    const auto now = Clock::now();
    if (!transfer.response_arrived) {
        if (now - transfer.started > transfer.settings.response_timeout)
            transfer.timed_out = HttpError{HttpStage::request, Error(RESPONSE_TIMED_OUT)};
    } else {
        const BodyLimits& body = transfer.settings.body;
        // With 30 s and a piece every 20 s, counting from the last byte never expires, while
        // counting from the response expires at the first check past 30 s.
        const auto since = body.counted_from == BodyLimits::CountedFrom::response ? transfer.response_time
                                                                                  : transfer.last_activity;
        if (now - since > body.timeout)
            transfer.timed_out = HttpError{HttpStage::body, Error(BODY_TIMED_OUT)};
    }
    return transfer.timed_out.has_value();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer.last_activity = Clock::now();
    // libcurl hands over one header line per call, and the blank line closes a header block. With
    // redirects there is one block per response, so this can be reached several times.
    const bool end_of_headers =
        (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
    if (end_of_headers) {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        // A redirect is followed with a new request: the response is still to come.
        if (status / 100 != 3 && status / 100 != 1) mark_response_arrived(transfer);
    }
    // Any other value than the length given would make libcurl abort the transfer.
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Covers a 3xx response that is not followed: on_header leaves it unmarked, but its body still
    // arrives here.
    mark_response_arrived(transfer);
    // Checked with every piece, as well as once a second: a trickle must not outlast its time-out.
    if (has_timed_out(transfer)) return 0;
    // Refreshed only after the check above; done earlier, the silence before this piece would
    // always measure as zero.
    transfer.last_activity = Clock::now();
    const std::uint64_t max_bytes = transfer.settings.body.max_bytes;
    // Compares with the room left instead of adding, so nothing can overflow. With a limit of 100
    // and 90 bytes taken, 10 more pass and 11 are refused before the sink sees them; the min keeps
    // the subtraction from wrapping.
    if (length > max_bytes - std::min(transfer.body_bytes, max_bytes)) {
        transfer.sink_error =
            HttpError{HttpStage::body, Error(BODY_TOO_LARGE + std::to_string(max_bytes) + BYTES)};
        return 0;
    }
    transfer.body_bytes += length;
    if (auto error = transfer.sink.write(data, length)) {
        transfer.sink_error = std::move(error);
        return 0;  // makes libcurl abort with a write error
    }
    return length;
}

// libcurl calls this about once a second even while nothing arrives, which is what the time-outs need.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result makes libcurl abort the transfer.
    return has_timed_out(*static_cast<Transfer*>(user)) ? 1 : 0;
}

// curl_easy_setopt is variadic and converts nothing, so T must already be the type the option
// expects; that is why numbers are passed as 1L and not 1.
template <class T>
bool set(CURL* handle, CURLoption option, T value) {
    return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

HttpResult<void> perform_get(const std::string& url, const HttpSettings& settings, BodySink& sink) {
    if (!init_curl_once()) return std::unexpected(HttpError{HttpStage::request, Error(CURL_UNAVAILABLE)});
    CurlHandle owner(curl_easy_init());
    CURL* handle = owner.get();
    if (!handle) return std::unexpected(HttpError{HttpStage::request, Error(CURL_UNAVAILABLE)});

    // libcurl gets this object's address for its callbacks, so it must stay in place until
    // curl_easy_perform has returned.
    Transfer transfer{settings, sink, handle};
    char error_buffer[CURL_ERROR_SIZE] = {};
    // Limits the connection phase with the same time as the response. It is raised to at least 1
    // below, because libcurl takes 0 as its own default of 300 s.
    const auto connect_ms = static_cast<long>(settings.response_timeout.count());
    const std::string ca_bundle = settings.ca_bundle.string();
    // The chain stops at the first option refused, and no request is then sent: a transfer must
    // not start without its https or certificate settings. NOSIGNAL keeps libcurl from using
    // signals, which threads would share, and NOPROGRESS must be 0 for on_progress to be called.
    bool ok =
        set(handle, CURLOPT_URL, url.c_str()) && set(handle, CURLOPT_PROTOCOLS_STR, ONLY_HTTPS) &&
        set(handle, CURLOPT_REDIR_PROTOCOLS_STR, ONLY_HTTPS) && set(handle, CURLOPT_FOLLOWLOCATION, 1L) &&
        set(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS) && set(handle, CURLOPT_SSL_VERIFYPEER, 1L) &&
        set(handle, CURLOPT_SSL_VERIFYHOST, 2L) && set(handle, CURLOPT_NOSIGNAL, 1L) &&
        set(handle, CURLOPT_CONNECTTIMEOUT_MS, connect_ms > 0 ? connect_ms : 1L) &&
        set(handle, CURLOPT_ERRORBUFFER, error_buffer) && set(handle, CURLOPT_HEADERFUNCTION, on_header) &&
        set(handle, CURLOPT_HEADERDATA, &transfer) && set(handle, CURLOPT_WRITEFUNCTION, on_body) &&
        set(handle, CURLOPT_WRITEDATA, &transfer) && set(handle, CURLOPT_NOPROGRESS, 0L) &&
        set(handle, CURLOPT_XFERINFOFUNCTION, on_progress) && set(handle, CURLOPT_XFERINFODATA, &transfer);
    if (ok && !ca_bundle.empty()) ok = set(handle, CURLOPT_CAINFO, ca_bundle.c_str());
    if (!ok) return std::unexpected(HttpError{HttpStage::request, Error(CURL_UNAVAILABLE)});

    const CURLcode code = curl_easy_perform(handle);
    // Looked at before the code: after a callback stops the transfer, libcurl reports only a
    // general write or abort error, and the real reason lies here.
    if (transfer.sink_error) return std::unexpected(std::move(*transfer.sink_error));
    if (transfer.timed_out) return std::unexpected(std::move(*transfer.timed_out));
    if (code != CURLE_OK) {
        std::string message = curl_easy_strerror(code);
        if (error_buffer[0] != '\0') message += std::string(": ") + error_buffer;
        // A connection lost after the final headers counts as a body failure, one lost earlier as
        // a request failure.
        const HttpStage stage = transfer.response_arrived ? HttpStage::body : HttpStage::request;
        return std::unexpected(HttpError{stage, Error(std::move(message))});
    }
    if (auto error = sink.finish()) return std::unexpected(std::move(*error));
    return {};
}

}  // namespace

HttpResult<std::string> http_get(const std::string& url, const HttpSettings& settings) {
    MemorySink sink;
    if (auto done = perform_get(url, settings, sink); !done) return std::unexpected(std::move(done.error()));
    return sink.take();
}

HttpResult<void> http_get_to_file(const std::string& url, const std::filesystem::path& target,
                                  const HttpSettings& settings) {
    FileSink sink(target);
    return perform_get(url, settings, sink);
}

}  // namespace lumo::platform
