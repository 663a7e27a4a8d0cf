#pragma once
// Broken invariants: fatal() throws FatalError, which the thread's guard turns into the
// process-wide fatal-error handler (the crash dialog once start-up has installed it).
#include <exception>
#include <functional>
#include <source_location>
#include <string>

namespace lumo {

class FatalError : public std::exception {
public:
    FatalError(std::string message, std::source_location where) : message_(std::move(message)), where_(where) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    const std::source_location& where() const { return where_; }
    // "file:line:column", and the message on a line of its own when there is one.
    std::string description() const;

private:
    std::string message_;
    std::source_location where_;
};

[[noreturn]] void fatal(std::string message, std::source_location where = std::source_location::current());

// Called with the failure's description on the thread that failed, before that thread ends.
using FatalHandler = std::function<void(const std::string& description)>;

// Replaces the process-wide handler. The default one prints the description to standard error.
void set_fatal_handler(FatalHandler handler);

// Runs `body`; a FatalError (or any other escaping exception) is handed to the fatal-error handler.
// Returns true when the body ran to its end.
bool run_guarded(const std::function<void()>& body) noexcept;

}  // namespace lumo
