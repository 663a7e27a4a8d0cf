#pragma once
// Environment variables changed for the length of a scope (HOME, XDG_*, PATH, DISPLAY in tests).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    // Sets `name` to `value`, or removes it when there is no value.
    ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, std::move(value)); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ScopedEnv(ScopedEnv&& other) noexcept : saved_(std::exchange(other.saved_, {})) {}
    ~ScopedEnv();

    // Changes one more variable; every one is restored, last changed first, at the end of the scope.
    ScopedEnv& set(const std::string& name, std::optional<std::string> value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace lumo::test
