#pragma once
// The clock solve: fits every device's clock to one common time line from the clock sightings, by
// least squares, and places any reading of a solved device on that line.
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "timeline/data_entry.hpp"
#include "timeline/timeline.hpp"

namespace lumo {

// Singular values at or below this count as zero in the least-squares solve (absolute, not relative).
inline constexpr double SOLVE_EPSILON = 1e-10;

inline constexpr std::string_view NO_DEVICES_ERROR = "no devices";
inline constexpr std::string_view NOT_CONNECTED_ERROR = "could not solve \u2014 check that all devices are connected";

// A device's clock on the common time line: corrected = rate × (t − base) + offset.
struct ClockModel {
    double rate = 1.0;
    double offset = 0.0;
    friend bool operator==(const ClockModel&, const ClockModel&) = default;
};

// One sighting time of a device and where it lies on the common time line.
struct ClockPoint {
    std::uint64_t local = 0;
    double corrected = 0.0;
    friend bool operator==(const ClockPoint&, const ClockPoint&) = default;
};

using ClockPoints = std::unordered_map<DeviceId, std::vector<ClockPoint>, SeededHash<DeviceId>>;
using ClockModels = std::unordered_map<DeviceId, ClockModel, SeededHash<DeviceId>>;

struct ClockSolution {
    // Per solved device, its chain's times ascending with their corrected times.
    ClockPoints points;
    // The smallest time of any chain; corrected time c stands for base + c on the reference's clock.
    std::uint64_t base = 0;
    // The device whose clock is the common time line, and the fitted model of every solved device.
    DeviceId reference;
    ClockModels models;
};

// Takes both containers over. The reference is the device with the longest chain; among equally long
// chains the smallest device id, so that a tie decides the same way in every run.
Result<ClockSolution> solve_clocks(TimeChains time_chains, ChainConnectionSet chain_connections);

// The reading's place on the common time line, interpolated between the device's points and
// extrapolated along the first or last two; none when the device has no points.
std::optional<double> corrected_time(const ClockSolution& solution, const DeviceTime& reading);

}  // namespace lumo
