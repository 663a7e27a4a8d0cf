/*
 * Changes environment variables and puts the old values back from a list of what each change
 * replaced.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

namespace lumo::test {

namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnv& ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
    return *this;
}

ScopedEnv::~ScopedEnv() {
    // Backwards matters when one name was set twice: the value from before the first change must
    // be written last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
}

}  // namespace lumo::test
