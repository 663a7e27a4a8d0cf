#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "timeline/lin_algebra.hpp"

namespace lumo {
namespace {

const DeviceId CLIENT = ClientId{1};
const DeviceId CAMERA = CameraId{"cam"};

// Chains and sightings as the sort builds them: every reading of a sighting joins its device's chain.
struct Sightings {
    TimeChains chains;
    ChainConnectionSet connections;

    void add(DeviceTime client, DeviceTime camera) {
        chains[client.device_id].insert(client.internal_clock);
        chains[camera.device_id].insert(camera.internal_clock);
        connections.insert(ChainConnection{std::move(client), std::move(camera)});
    }
};

ClockSolution solve(const Sightings& s) {
    auto solution = solve_clocks(s.chains, s.connections);
    EXPECT_TRUE(solution.has_value()) << (solution ? "" : solution.error().message());
    return solution ? *solution : ClockSolution{};
}

void expect_points(const ClockSolution& solution, const DeviceId& device, std::vector<ClockPoint> expected) {
    SCOPED_TRACE(device_id_text(device));
    ASSERT_TRUE(solution.points.contains(device));
    const auto& points = solution.points.at(device);
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].local, expected[i].local);
        EXPECT_NEAR(points[i].corrected, expected[i].corrected, 1e-6);
    }
}

Sightings worked_example() {
    Sightings s;
    s.add({1000, CLIENT}, {5000, CAMERA});
    s.add({2000, CLIENT}, {6001, CAMERA});
    return s;
}

TEST(SolveClocks, WorkedExampleWithTheClientAsReference) {
    // Both chains hold two times: the tie goes to the smaller id, the client.
    const ClockSolution solution = solve(worked_example());
    EXPECT_EQ(solution.base, 1000u);
    EXPECT_EQ(solution.reference, CLIENT);
    EXPECT_EQ(solution.models.at(CLIENT), (ClockModel{1.0, 0.0}));
    EXPECT_NEAR(solution.models.at(CAMERA).rate, 1000.0 / 1001.0, 1e-12);
    EXPECT_NEAR(solution.models.at(CAMERA).offset, -4000.0 * 1000.0 / 1001.0, 1e-6);
    expect_points(solution, CAMERA, {{5000, 0.0}, {6001, 1000.0}});
    expect_points(solution, CLIENT, {{1000, 0.0}, {2000, 1000.0}});
}

TEST(SolveClocks, WorkedExampleWithTheCameraAsReference) {
    Sightings s = worked_example();
    s.chains[CAMERA].insert(7002);  // the longest chain now
    const ClockSolution solution = solve(s);
    EXPECT_EQ(solution.reference, CAMERA);
    EXPECT_NEAR(solution.models.at(CLIENT).rate, 1.001, 1e-12);
    EXPECT_NEAR(solution.models.at(CLIENT).offset, 4000.0, 1e-6);
    expect_points(solution, CLIENT, {{1000, 4000.0}, {2000, 5001.0}});
    // The reference's own points are (t, t − base).
    expect_points(solution, CAMERA, {{5000, 4000.0}, {6001, 5001.0}, {7002, 6002.0}});
}

TEST(CorrectedTime, InterpolatesAndExtrapolatesAlongThePoints) {
    ClockSolution solution;
    solution.points[CAMERA] = {{5000, 0.0}, {6001, 1000.0}};
    solution.points[CLIENT] = {{10, 7.5}};
    solution.points[CameraId{"three"}] = {{100, 0.0}, {200, 100.0}, {300, 400.0}};
    solution.points[CameraId{"empty"}] = {};
    struct Case {
        DeviceTime reading;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {{5500, CAMERA}, 1000.0 * 500.0 / 1001.0},
        {{5000, CAMERA}, 0.0},
        {{6001, CAMERA}, 1000.0},
        {{7002, CAMERA}, 2000.0},   // after the last point, along the last two
        {{3999, CAMERA}, -1000.0},  // before the first point: can be negative
        {{0, CAMERA}, -5000.0 * 1000.0 / 1001.0},
        {{10, CLIENT}, 7.5},  // one point: its corrected time, wherever the reading lies
        {{0, CLIENT}, 7.5},
        {{99999, CLIENT}, 7.5},
        {{250, CameraId{"three"}}, 250.0},
        {{400, CameraId{"three"}}, 700.0},  // last two points, not the first
        {{50, CameraId{"three"}}, -50.0},   // first two points, not the last
        {{18446744073709551615ULL, CAMERA}, 1000.0 + (18446744073709551615.0 - 6001.0) * (1000.0 / 1001.0)},
        {{5000, ClientId{99}}, std::nullopt},
        {{5000, CameraId{"empty"}}, std::nullopt},
        {{5000, CameraId{"1"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(device_id_text(c.reading.device_id) + " @ " + std::to_string(c.reading.internal_clock));
        const auto got = corrected_time(solution, c.reading);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, std::abs(*c.expected) * 1e-12 + 1e-9);
        }
    }
}

TEST(SolveClocks, FailsWithoutDevicesOrWithoutASecondConnectedDevice) {
    EXPECT_EQ(solve_clocks({}, {}).error().message(), "no devices");

    const std::string not_connected = "could not solve \xE2\x80\x94 check that all devices are connected";
    TimeChains lonely;
    lonely[CAMERA] = {1, 2, 3};
    lonely[CLIENT] = {4, 5};  // a usable chain, but no sighting reaches it
    EXPECT_EQ(solve_clocks(lonely, {}).error().message(), not_connected);

    TimeChains empty_chains;
    empty_chains[CAMERA] = {};
    EXPECT_EQ(solve_clocks(empty_chains, {}).error().message(), not_connected);

    // The only partner of the reference saw it once: its chain is not usable.
    Sightings once;
    once.add({1, CLIENT}, {10, CAMERA});
    once.chains[CLIENT].insert(2);
    EXPECT_EQ(solve_clocks(once.chains, once.connections).error().message(), not_connected);
}

TEST(SolveClocks, DevicesThatCannotBePlacedGetNoPoints) {
    Sightings s = worked_example();
    // A camera seen in a single sighting: a chain of one time.
    s.add({1500, CLIENT}, {77, CameraId{"once"}});
    // A pair that no sighting connects to the reference.
    s.add({1, ClientId{9}}, {100, CameraId{"far"}});
    s.add({2, ClientId{9}}, {200, CameraId{"far"}});
    const ClockSolution solution = solve(s);
    EXPECT_EQ(solution.reference, CLIENT);
    EXPECT_EQ(solution.base, 1u);
    for (const DeviceId& id : {DeviceId{CameraId{"once"}}, DeviceId{CameraId{"far"}}, DeviceId{ClientId{9}}}) {
        EXPECT_FALSE(solution.points.contains(id)) << device_id_text(id);
        EXPECT_FALSE(corrected_time(solution, {100, id}).has_value()) << device_id_text(id);
    }
    // The single sighting's row stays zero: the camera's fit is the exact one of the worked example.
    EXPECT_NEAR(solution.models.at(CAMERA).rate, 1000.0 / 1001.0, 1e-12);
    ASSERT_TRUE(corrected_time(solution, {6001, CAMERA}).has_value());
    EXPECT_NEAR(*corrected_time(solution, {6001, CAMERA}), 1999.0, 1e-6);  // base is now 1
}

TEST(SolveClocks, DeviceWhoseSightingsAllLeadToUnplacedDevicesGetsZero) {
    const DeviceId x = CameraId{"x"}, y = CameraId{"y"}, b = ClientId{2};
    Sightings s;
    s.add({1000, CLIENT}, {5000, x});
    s.add({2000, CLIENT}, {6000, x});
    s.chains[CLIENT].insert(4000);  // the client is the reference
    // y has a usable chain, but its only partner b read one time: y's columns are all zero.
    s.add({1, b}, {10, y});
    s.add({1, b}, {20, y});
    s.add({1, b}, {7000, x});  // joins b and y to the reference's component
    const ClockSolution solution = solve(s);
    EXPECT_EQ(solution.reference, CLIENT);
    EXPECT_EQ(solution.models.at(y), (ClockModel{0.0, 0.0}));
    expect_points(solution, y, {{10, 0.0}, {20, 0.0}});
    EXPECT_EQ(*corrected_time(solution, {12345, y}), 0.0);
    EXPECT_FALSE(solution.points.contains(b));
    // x is fitted from its two rows with the client alone.
    EXPECT_NEAR(*corrected_time(solution, {6000, x}), 1999.0, 1e-6);
}

// Linear clocks with noise: rates 1 ± 1e-4, offsets anywhere, one camera whose clock says 1970.
struct SyntheticShoot {
    Sightings sightings;
    std::vector<std::pair<DeviceTime, DeviceTime>> list;
};

SyntheticShoot synthetic_shoot(int cameras, std::uint64_t seed, double noise_ms) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> rate(1.0 - 1e-4, 1.0 + 1e-4);
    std::uniform_real_distribution<double> noise(-noise_ms, noise_ms);
    struct Clock {
        double rate, offset;
    };
    const auto client_id = [](int c) { return DeviceId{ClientId{static_cast<std::uint16_t>(100 + c)}}; };
    const auto camera_id = [](int k) { return DeviceId{CameraId{"cam " + std::to_string(k)}}; };
    std::vector<Clock> clients, cams;
    for (int c = 0; c < 3; ++c) clients.push_back({rate(rng), std::uniform_real_distribution<double>(0, 1e9)(rng)});
    for (int k = 0; k < cameras; ++k) {
        // Wall clocks near the present, set within an hour of each other; camera 0 was never set and
        // counts from a few hours after 1970.
        const double r = rate(rng);
        const double offset = k == 0 ? std::uniform_real_distribution<double>(0, 1e7)(rng) - r * 1.7e12
                                     : std::uniform_real_distribution<double>(-3.6e6, 3.6e6)(rng);
        cams.push_back({r, offset});
    }
    const double start = 1.7e12;  // true time, ms
    SyntheticShoot shoot;
    for (int k = 0; k < cameras; ++k) {
        for (int i = 0; i < 40; ++i) {
            const int c = (k + i) % 3;
            const double t = start + std::uniform_real_distribution<double>(0, 8 * 3.6e6)(rng);
            const DeviceTime a{static_cast<std::uint64_t>(std::llround(clients[c].rate * (t - start) + clients[c].offset)),
                               client_id(c)};
            const DeviceTime b{static_cast<std::uint64_t>(std::llround(cams[k].rate * t + cams[k].offset + noise(rng))),
                               camera_id(k)};
            shoot.sightings.add(a, b);
            shoot.list.emplace_back(a, b);
        }
    }
    return shoot;
}

TEST(SolveClocks, WellConditionedWithACameraDated1970) {
    const double noise_ms = 5.0;
    for (int cameras : {6, 15, 30}) {
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(cameras) + " cameras, seed " + std::to_string(seed));
            const SyntheticShoot shoot = synthetic_shoot(cameras, seed, noise_ms);
            const ClockSolution solution = solve(shoot.sightings);
            EXPECT_EQ(solution.points.size(), static_cast<std::size_t>(cameras) + 3);
            double worst = 0.0;
            for (const auto& [client, camera] : shoot.list) {
                const auto c1 = corrected_time(solution, client);
                const auto c2 = corrected_time(solution, camera);
                ASSERT_TRUE(c1 && c2);
                worst = std::max(worst, std::abs(*c1 - *c2));
            }
            // The noise of a camera reading plus the rounding of both readings, and 1 ms.
            EXPECT_LE(worst, noise_ms + 1.0 + 1.0);
        }
    }
}

TEST(SolveClocks, InputOrderChangesNothing) {
    const SyntheticShoot shoot = synthetic_shoot(12, 7, 5.0);
    const ClockSolution first = solve(shoot.sightings);
    auto list = shoot.list;
    for (std::uint64_t seed : {11u, 12u, 13u}) {
        std::shuffle(list.begin(), list.end(), std::mt19937_64(seed));
        Sightings shuffled;
        for (const auto& [a, b] : list) shuffled.add(a, b);
        const ClockSolution again = solve(shuffled);
        EXPECT_EQ(again.base, first.base);
        EXPECT_EQ(again.reference, first.reference);
        EXPECT_TRUE(same_contents(again.points, first.points));
        EXPECT_TRUE(same_contents(again.models, first.models));
    }
}

}  // namespace
}  // namespace lumo
