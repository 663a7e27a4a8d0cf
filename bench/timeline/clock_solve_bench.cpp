// The clock solve by size: sightings from 1e4 to 1e6 among 5 to 50 devices. Besides the time, the
// counters give the solve's own peak heap use beyond its input (the copies it takes over) and the
// process's peak resident size so far.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "timeline/lin_algebra.hpp"

namespace {

std::atomic<long long> heap_now{0};
std::atomic<long long> heap_peak{0};

void count_allocation(void* p) {
    if (p == nullptr) return;
    const long long now = heap_now.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// The compiler pairs malloc with free across the replaced operators and warns; they match here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counting every heap block of the process: the solve's memory is what it allocates on top of its input.
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    count_allocation(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    heap_now.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

struct Input {
    lumo::TimeChains chains;
    lumo::ChainConnectionSet connections;
};

// One client in five, the rest cameras; every sighting pairs a random client with a random camera at
// a random instant of an eight-hour day, on linear clocks with a few milliseconds of noise.
Input make_input(std::size_t sightings, int devices) {
    std::mt19937_64 rng(42);
    const int clients = std::max(1, devices / 5);
    std::uniform_real_distribution<double> rate(1.0 - 1e-4, 1.0 + 1e-4);
    std::vector<double> rates(devices), offsets(devices);
    for (int d = 0; d < devices; ++d) {
        rates[d] = rate(rng);
        offsets[d] = d < clients ? std::uniform_real_distribution<double>(0, 1e9)(rng)
                                 : 1.7e12 + std::uniform_real_distribution<double>(-3.6e6, 3.6e6)(rng);
    }
    std::uniform_int_distribution<int> pick_client(0, clients - 1), pick_camera(clients, devices - 1);
    std::uniform_real_distribution<double> instant(0, 8 * 3.6e6), noise(-5, 5);
    Input input;
    while (input.connections.size() < sightings) {
        const int c = pick_client(rng), k = pick_camera(rng);
        const double t = instant(rng);
        const lumo::DeviceTime a{static_cast<std::uint64_t>(rates[c] * t + offsets[c]),
                                 lumo::ClientId{static_cast<std::uint16_t>(c)}};
        const lumo::DeviceTime b{static_cast<std::uint64_t>(rates[k] * t + offsets[k] + noise(rng)),
                                 lumo::CameraId{"Camera " + std::to_string(k)}};
        input.chains[a.device_id].insert(a.internal_clock);
        input.chains[b.device_id].insert(b.internal_clock);
        input.connections.insert(lumo::ChainConnection{a, b});
    }
    return input;
}

void BM_SolveClocks(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const auto sightings = static_cast<std::size_t>(state.range(1));
    const Input input = make_input(sightings, devices);
    long long solve_peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lumo::TimeChains chains = input.chains;
        lumo::ChainConnectionSet connections = input.connections;
        const long long before = heap_now.load();
        heap_peak.store(before);
        state.ResumeTiming();
        auto solution = lumo::solve_clocks(std::move(chains), std::move(connections));
        state.PauseTiming();
        if (!solution) {
            state.SkipWithError(solution.error().message().c_str());
            break;
        }
        solve_peak = std::max(solve_peak, heap_peak.load() - before);
        benchmark::DoNotOptimize(solution);
        solution = lumo::ClockSolution{};
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["solve_peak_MB"] = static_cast<double>(solve_peak) / 1e6;
    state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}
// Smallest inputs first, so that the process's peak resident size read after each run is that run's.
BENCHMARK(BM_SolveClocks)
    ->ArgNames({"devices", "sightings"})
    ->ArgsProduct({{5, 25, 50}, {10'000, 100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
