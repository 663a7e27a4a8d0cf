#pragma once
// Hashing for the project's sets and maps. Every container draws its own random seed when it is made,
// so no behaviour can come to rest on an iteration order that happens to be stable.
#include <cstddef>
#include <cstdint>

namespace lumo {

// A new random seed; different for every call and every run.
std::uint64_t fresh_hash_seed() noexcept;

// The finaliser of splitmix64: spreads every input bit over the whole word.
constexpr std::uint64_t hash_mix(std::uint64_t x) noexcept {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

constexpr std::uint64_t hash_combine(std::uint64_t seed, std::uint64_t value) noexcept {
    return hash_mix(seed ^ hash_mix(value));
}

// Plain 64-bit keys (task ids as owner keys). Declared before SeededHash: a built-in type has no
// associated namespace, so the template finds this overload only by ordinary lookup.
constexpr std::uint64_t seeded_hash(std::uint64_t value, std::uint64_t seed) noexcept {
    return hash_combine(seed, value);
}

// The hasher of an unordered container of T: a default-made one takes a fresh seed, so each new
// container has its own. It calls `seeded_hash(value, seed)`, found next to T.
template <class T>
struct SeededHash {
    std::uint64_t seed = fresh_hash_seed();
    std::size_t operator()(const T& value) const noexcept {
        return static_cast<std::size_t>(seeded_hash(value, seed));
    }
};

// Equal contents of two unordered containers that may hash with different seeds. The standard
// operator== of unordered containers requires both to hash alike, which ours never do.
template <class Container>
bool same_contents(const Container& a, const Container& b) {
    if (a.size() != b.size()) return false;
    for (const auto& element : a) {
        if constexpr (requires { typename Container::mapped_type; }) {
            const auto found = b.find(element.first);
            if (found == b.end() || !(found->second == element.second)) return false;
        } else {
            if (b.find(element) == b.end()) return false;
        }
    }
    return true;
}

}  // namespace lumo
