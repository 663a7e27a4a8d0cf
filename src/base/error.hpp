#pragma once
// Errors are values: a message with a chain of causes, carried in Result<T>.
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace lumo {

// Whether the user still has to be told of an error: the user's own cancel is no failure, and an error that
// a dialog has already shown needs no second report.
enum class Telling { tell, cancelled_by_user, already_shown };

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    // A new error saying `message`, with this one (and its causes) as its causes; it keeps this one's telling.
    Error context(std::string message) const;

    // This error with one more line after its causes: a second failure of the same step, told beside the
    // first rather than as its cause.
    Error followed_by(std::string line) const;

    Error marked(Telling telling) && {
        telling_ = telling;
        return std::move(*this);
    }
    Telling telling() const { return telling_; }

    const std::string& message() const { return message_; }
    // The messages of the causes, nearest first.
    const std::vector<std::string>& causes() const { return causes_; }

    // The message; then, when there are causes, a blank line, "Caused by:" and one line per cause.
    // One cause is indented by four blanks; several are numbered from 0, right-aligned in five
    // columns, then ": ". Further lines of a cause are indented by four or seven blanks to match.
    std::string full_report() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
    std::vector<std::string> causes_;
    Telling telling_ = Telling::tell;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Adds `message` as context over the error of a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> result, std::string message) {
    if (!result) return std::unexpected(result.error().context(std::move(message)));
    return result;
}

// Text of the current errno, as strerror gives it.
std::string errno_text(int errnum);

}  // namespace lumo
