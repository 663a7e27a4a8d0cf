/*
 * Gives facts their variant names and hashes them as a whole. The seed is threaded through: an
 * entry hashes its time first, and that result seeds the hash of its value, so both parts reach
 * the final number. Each variant mixes in its index before its content.
 */
#include "timeline/data_entry.hpp"

#include <functional>
#include <type_traits>

namespace lumo {

namespace {

// std::hash promises equal results only within one run of the program, so these hashes must not be
// saved.
std::uint64_t text_hash(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

}  // namespace

std::string_view variant_name(const DeviceId& id) {
    return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::NAME; }, id);
}

std::string_view variant_name(const EntryValue& value) {
    return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::NAME; }, value);
}

std::uint64_t seeded_hash(const DeviceId& id, std::uint64_t seed) noexcept {
    const std::uint64_t h = hash_combine(seed, id.index());
    if (const auto* client = std::get_if<ClientId>(&id)) return hash_combine(h, client->value);
    // With two alternatives, not ClientId means CameraId; a third one would make std::get throw,
    // which ends the program in a noexcept function.
    return hash_combine(h, text_hash(std::get<CameraId>(id).value));
}

std::uint64_t seeded_hash(const DeviceTime& time, std::uint64_t seed) noexcept {
    return seeded_hash(time.device_id, hash_combine(seed, time.internal_clock));
}

std::uint64_t seeded_hash(const EntryValue& value, std::uint64_t seed) noexcept {
    // IsMaster true and IsDirector true both hold 1; their indexes, 0 and 1, keep their hash
    // inputs apart.
    const std::uint64_t h = hash_combine(seed, value.index());
    return std::visit(
        [h](const auto& v) -> std::uint64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ClockOffset>) {
                return seeded_hash(v.camera, h);
            } else if constexpr (std::is_same_v<T, MediaCreated>) {
                // Hashes element by element, as paths compare.
                return hash_combine(h, std::filesystem::hash_value(v.path));
            } else if constexpr (std::is_same_v<T, RenameDevice>) {
                return seeded_hash(v.device, hash_combine(h, text_hash(v.name)));
            } else if constexpr (std::is_same_v<decltype(T::value), std::string>) {
                // Types without a `value` member need a branch above this one, since the condition
                // names T::value.
                return hash_combine(h, text_hash(v.value));
            } else {
                return hash_combine(h, static_cast<std::uint64_t>(v.value));
            }
        },
        value);
}

std::uint64_t seeded_hash(const DataEntry& entry, std::uint64_t seed) noexcept {
    return seeded_hash(entry.val, seeded_hash(entry.time, seed));
}

}  // namespace lumo
