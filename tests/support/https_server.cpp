/*
 * Runs an httplib TLS server on a listener thread and answers GETs from a map of routes that a
 * test can fill while it runs. The one handler counts the hit, copies the route under the mutex
 * and then answers without the lock, in the first way the route asks for: silence, redirect,
 * stalled, streamed or plain. Silent, stalled and trickling answers wait on a condition variable,
 * and the destructor sets the stop flag before it stops the server, so that they end and the
 * listener can be joined.
 */
#include "support/https_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/test_certificates.hpp"

namespace lumo::test {

namespace {

constexpr const char* HOST = "127.0.0.1";
constexpr const char* CONTENT_TYPE = "application/octet-stream";

}  // namespace

HttpsServer::HttpsServer(Certificate certificate) {
    // A proxy from the environment must not sit between the client under test and this server. Set
    // here, on the test's own thread, before any client runs.
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    const TestCertificates& certs = test_certificates();
    const auto& cert = certificate == Certificate::trusted     ? certs.server_cert
                       : certificate == Certificate::untrusted ? certs.untrusted_cert
                                                               : certs.wrong_name_cert;
    // Has to follow the same choice as the certificate above: a key of another pair makes
    // is_valid() false.
    const auto& key = certificate == Certificate::trusted     ? certs.server_key
                      : certificate == Certificate::untrusted ? certs.untrusted_key
                                                              : certs.wrong_name_key;
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!server_->is_valid()) throw std::runtime_error("test HTTPS server: certificate not accepted");
    server_->set_keep_alive_timeout(1);

    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Route route;
        {
            // The lock ends with this block: wait_until_stopped() locks the same mutex, and a test
            // can call route() or hits() during a slow answer.
            std::lock_guard lock(mutex_);
            // Counted before the lookup, so a path that answers 404 has hits too.
            ++hits_[request.path];
            auto found = routes_.find(request.path);
            if (found == routes_.end()) {
                response.status = 404;
                response.set_content("not found", "text/plain");
                return;
            }
            route = found->second;
        }
        if (route.never_answer) {
            wait_until_stopped();
            return;
        }
        if (route.delay.count() > 0) std::this_thread::sleep_for(route.delay);
        if (!route.redirect_to.empty()) {
            response.set_redirect(route.redirect_to, 302);
            return;
        }
        response.status = route.status;
        if (route.stall_body) {
            // Shared with the provider, which httplib calls after this handler has returned and
            // its route is gone.
            auto body = std::make_shared<std::string>(std::move(route.body));
            response.set_content_provider(
                body->size(), CONTENT_TYPE,
                [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // For a body of 10 bytes the first call sends 5 and the next, at offset 5,
                    // waits; the client was promised 10 by Content-Length and never gets the rest.
                    const std::size_t half = body->size() / 2;
                    if (offset < half) return sink.write(body->data(), half);
                    wait_until_stopped();
                    return false;
                });
            return;
        }
        if (route.trickle.count() > 0 || route.repeat != 1) {
            auto body = std::make_shared<std::string>(std::move(route.body));
            auto sent = std::make_shared<std::size_t>(0);
            // A 4-byte body repeated 3 times makes 12, sent in three whole writes; a trickle
            // leaves `repeat` out. A total of 0 ends the response at the first call.
            const std::size_t total = route.trickle.count() > 0 ? body->size() : body->size() * route.repeat;
            response.set_chunked_content_provider(
                CONTENT_TYPE,
                [this, body, sent, total, trickle = route.trickle](std::size_t, httplib::DataSink& sink) {
                    if (*sent >= total) {
                        sink.done();
                        return true;
                    }
                    if (trickle.count() > 0) {
                        if (!pause_unless_stopped(trickle)) return false;
                        ++*sent;
                        return sink.write(body->data() + *sent - 1, 1);
                    }
                    *sent += body->size();
                    return sink.write(body->data(), body->size());
                });
            return;
        }
        response.set_content(route.body, CONTENT_TYPE);
    });

    // Bound before the listener thread starts, so port_ and url() hold once the constructor
    // returns.
    port_ = server_->bind_to_any_port(HOST);
    if (port_ <= 0) throw std::runtime_error("test HTTPS server: no free port");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // The server's stop() does nothing before its accept loop runs, so a server stopped at once would
    // block its listener (and our destructor) for ever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > give_up)
            std::abort();  // no accept loop: nothing to stop or join
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpsServer::~HttpsServer() {
    {
        // Set under the mutex, so that a handler between its check of the flag and its sleep
        // cannot miss the notify.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopped_changed_.notify_all();
    server_->stop();
    if (listener_.joinable()) listener_.join();
}

void HttpsServer::wait_until_stopped() {
    std::unique_lock lock(mutex_);
    stopped_changed_.wait(lock, [this] { return stopped_; });
}

bool HttpsServer::pause_unless_stopped(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    // wait_for() returns the flag itself, true once stopped, hence the negation.
    return !stopped_changed_.wait_for(lock, pause, [this] { return stopped_; });
}

void HttpsServer::route(std::string path, Route route) {
    std::lock_guard lock(mutex_);
    // A second route for a path replaces the first; a request already being answered keeps its
    // copy.
    routes_[std::move(path)] = std::move(route);
}

std::string HttpsServer::url(std::string_view path) const {
    return "https://" + std::string(HOST) + ":" + std::to_string(port_) + std::string(path);
}

int HttpsServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = hits_.find(path);
    return found == hits_.end() ? 0 : found->second;
}

std::filesystem::path HttpsServer::ca_bundle() {
    return test_certificates().ca_cert;
}

int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("closed_port: socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname() then reads back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("closed_port: bind");
    return ntohs(address.sin_port);
}

}  // namespace lumo::test
