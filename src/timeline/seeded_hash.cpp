#include "timeline/seeded_hash.hpp"

#include <atomic>
#include <chrono>
#include <random>

namespace lumo {

namespace {

std::uint64_t run_seed() noexcept {
    try {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No entropy source: the clock still differs from run to run.
        return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

}  // namespace

std::uint64_t fresh_hash_seed() noexcept {
    static const std::uint64_t base = run_seed();
    static std::atomic<std::uint64_t> counter{0};
    return hash_mix(base + counter.fetch_add(1, std::memory_order_relaxed) * 0x9e3779b97f4a7c15ULL);
}

}  // namespace lumo
