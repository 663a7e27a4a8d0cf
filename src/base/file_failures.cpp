/*
 * Gathers per-file failures under a mutex and turns them into one error at the end of a step.
 * Readers work on what they copied or read under the lock, so outcome() builds its whole report
 * from a single snapshot taken by sorted().
 */
#include "base/file_failures.hpp"

#include <algorithm>

namespace lumo {

void FileFailures::add(std::filesystem::path path, std::string reason) {
    std::lock_guard lock(mutex_);
    failures_.push_back({std::move(path), std::move(reason)});
}

void FileFailures::add(std::filesystem::path path, const Error& error) {
    add(std::move(path), one_line_reason(error));
}

bool FileFailures::empty() const {
    std::lock_guard lock(mutex_);
    return failures_.empty();
}

std::size_t FileFailures::size() const {
    std::lock_guard lock(mutex_);
    return failures_.size();
}

std::vector<FileFailure> FileFailures::sorted() const {
    std::vector<FileFailure> list;
    {
        std::lock_guard lock(mutex_);
        list = failures_;
    }
    // Sorting happens on the copy, outside the lock, so workers are not held up. Being stable, it
    // keeps several failures of one path in the order they were added.
    std::stable_sort(list.begin(), list.end(),
                     [](const FileFailure& a, const FileFailure& b) { return a.path < b.path; });
    return list;
}

Status FileFailures::outcome(std::size_t total, std::string_view what) const {
    const std::vector<FileFailure> list = sorted();
    if (list.empty()) return {};
    // Error::context pushes the message down as the nearest cause, so the lines are stacked from the last.
    std::vector<std::string> lines;
    const std::size_t shown = std::min(list.size(), FILE_FAILURES_SHOWN);
    lines.reserve(shown + 1);
    for (std::size_t i = 0; i < shown; ++i) lines.push_back(list[i].path.string() + ": " + list[i].reason);
    // With 22 failures and a limit of 20, the report holds 20 file lines and then "and 2 more".
    if (list.size() > shown) lines.push_back("and " + std::to_string(list.size() - shown) + " more");
    Error error(lines.back());
    // For lines A, B, C the error starts as C, becomes B caused by C, then A caused by B and C;
    // the headline added below pushes A down too, leaving the causes in reading order. A single
    // line skips the loop.
    for (std::size_t i = lines.size() - 1; i-- > 0;) error = error.context(lines[i]);
    return fail(error.context(std::to_string(list.size()) + " of " +
                              std::to_string(std::max(total, list.size())) + " files " + std::string(what)));
}

std::string one_line_reason(const Error& error) {
    std::string text = error.message();
    for (const std::string& cause : error.causes()) text += ": " + cause;
    // Messages may span lines, and a report gives each file just one.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

Status told_beside(Status first, Status second) {
    // When both failed, the first error stays the main one and keeps its telling mark; the second
    // adds only text.
    if (!second) return first ? second : fail(first.error().followed_by(one_line_reason(second.error())));
    return first;
}

}  // namespace lumo
