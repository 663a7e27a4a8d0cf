/*
 * Carries a failure from where it is raised to one process-wide handler. fatal() throws,
 * run_guarded() catches at the bottom of the thread's work and passes a description to
 * call_handler(), which uses the installed handler or prints to standard error. The handler is
 * shared between threads and guarded by a mutex.
 */
#include "base/fatal.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

namespace lumo {

namespace {

std::mutex handler_mutex;
std::shared_ptr<const FatalHandler> current_handler;

void call_handler(const std::string& description) noexcept {
    std::shared_ptr<const FatalHandler> handler;
    {
        // Only the pointer is copied under the lock. The handler runs after it is released, so it
        // may itself call set_fatal_handler without deadlock, and the copy keeps it alive if
        // another thread replaces it meanwhile.
        std::lock_guard lock(handler_mutex);
        handler = current_handler;
    }
    try {
        if (handler && *handler) {
            (*handler)(description);
        } else {
            std::fprintf(stderr, "fatal error: %s\n", description.c_str());
            std::fflush(stderr);
        }
    } catch (...) {
        // The handler itself failed; there is nobody left to tell.
    }
}

}  // namespace

std::string FatalError::description() const {
    std::string out = where_.file_name();
    out += ':' + std::to_string(where_.line()) + ':' + std::to_string(where_.column());
    if (!message_.empty()) out += '\n' + message_;
    return out;
}

void fatal(std::string message, std::source_location where) { throw FatalError(std::move(message), where); }

void set_fatal_handler(FatalHandler handler) {
    auto shared = std::make_shared<const FatalHandler>(std::move(handler));
    std::lock_guard lock(handler_mutex);
    current_handler = std::move(shared);
}

bool run_guarded(const std::function<void()>& body) noexcept {
    try {
        body();
        return true;
    } catch (const FatalError& error) {
        call_handler(error.description());
    } catch (const std::exception& error) {
        call_handler(std::string("unexpected exception\n") + error.what());
    } catch (...) {
        call_handler("unexpected exception of unknown type");
    }
    return false;
}

}  // namespace lumo
