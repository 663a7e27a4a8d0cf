#pragma once
// An HTTPS server on 127.0.0.1 and a free port, serving the routes a test registers, with a certificate
// from test_certificates(). It stops (and releases every handler still waiting) when it goes away.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace lumo::test {

struct Route {
    std::string body;
    int status = 200;
    // Pause before answering.
    std::chrono::milliseconds delay{0};
    // Never send a response: the handler waits until the server stops.
    bool never_answer = false;
    // Send the headers and the first half of the body, then wait until the server stops.
    bool stall_body = false;
    // When not empty: answer 302 with this Location.
    std::string redirect_to;
    // When not zero: send the body one byte at a time, one every `trickle`, in a response of unknown
    // length (the server stopping ends it early).
    std::chrono::milliseconds trickle{0};
    // Send the body this many times over, in a response of unknown length.
    std::size_t repeat = 1;

    static Route answer(std::string body, int status = 200) {
        Route route;
        route.body = std::move(body);
        route.status = status;
        return route;
    }
    static Route redirect(std::string location) {
        Route route;
        route.redirect_to = std::move(location);
        return route;
    }
    static Route silent() {
        Route route;
        route.never_answer = true;
        return route;
    }
    static Route trickling(std::string body, std::chrono::milliseconds interval) {
        Route route = answer(std::move(body));
        route.trickle = interval;
        return route;
    }
    static Route repeated(std::string body, std::size_t times) {
        Route route = answer(std::move(body));
        route.repeat = times;
        return route;
    }
    static Route stalling(std::string body) {
        Route route = answer(std::move(body));
        route.stall_body = true;
        return route;
    }
};

class HttpsServer {
public:
    // Serves with the test CA's server certificate, with a self-signed one no CA vouches for, or with
    // one the CA signed for another host name.
    enum class Certificate { trusted, untrusted, wrong_name };

    explicit HttpsServer(Certificate certificate = Certificate::trusted);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Serves `route` for GET `path` (exact match, e.g. "/latest.json"); an unknown path answers 404.
    void route(std::string path, Route route);
    // "https://127.0.0.1:<port><path>".
    std::string url(std::string_view path) const;
    int port() const { return port_; }
    // How many GETs of `path` arrived.
    int hits(const std::string& path) const;
    // The CA bundle a client needs to trust this server.
    static std::filesystem::path ca_bundle();

private:
    void wait_until_stopped();
    // Waits `pause`; false when the server stopped meanwhile.
    bool pause_unless_stopped(std::chrono::milliseconds pause);

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread listener_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_changed_;
    bool stopped_ = false;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
int closed_port();

}  // namespace lumo::test
