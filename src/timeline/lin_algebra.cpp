#include "timeline/lin_algebra.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include <Eigen/Dense>

namespace lumo {

namespace {

constexpr std::uint32_t NO_INDEX = UINT32_MAX;

// The upper-triangular factor R of a least-squares system whose rows arrive one at a time, kept with
// Givens rotations: R has the same singular values and right singular vectors as the stacked rows, in
// memory that does not grow with the number of rows. The last column carries the right-hand side.
class TriangularFactor {
public:
    explicit TriangularFactor(std::size_t unknowns)
        : unknowns_(unknowns), width_(unknowns + 1), r_(unknowns * width_, 0.0) {}

    // Folds `row` (width unknowns + 1) into R; the row is used up.
    void add_row(double* row) {
        for (std::size_t p = 0; p < unknowns_; ++p) {
            const double x = row[p];
            if (x == 0.0) continue;
            double* rp = &r_[p * width_];
            const double rho = std::hypot(rp[p], x);
            const double c = rp[p] / rho;
            const double s = x / rho;
            rp[p] = rho;
            row[p] = 0.0;
            for (std::size_t j = p + 1; j < width_; ++j) {
                const double rj = rp[j];
                rp[j] = c * rj + s * row[j];
                row[j] = c * row[j] - s * rj;
            }
        }
    }

    double at(std::size_t i, std::size_t j) const { return r_[i * width_ + j]; }
    std::size_t unknowns() const { return unknowns_; }

private:
    std::size_t unknowns_;
    std::size_t width_;
    std::vector<double> r_;  // row-major, unknowns × width
};

// Union-find over the devices met in chains and sightings, for the reference's component.
class Components {
public:
    std::uint32_t add() {
        parent_.push_back(static_cast<std::uint32_t>(parent_.size()));
        return parent_.back();
    }
    std::uint32_t find(std::uint32_t x) {
        while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
        return x;
    }
    void join(std::uint32_t a, std::uint32_t b) { parent_[find(a)] = find(b); }

private:
    std::vector<std::uint32_t> parent_;
};

// One sighting between two devices of the index, by index; integers only, so sorting them gives the
// same rows in the same order whatever order the sightings came in.
struct Row {
    std::uint32_t client;
    std::uint32_t camera;
    std::uint64_t client_time;
    std::uint64_t camera_time;
    friend auto operator<=>(const Row&, const Row&) = default;
};

// A device's readings are centred and scaled to about [-1, 1] before they enter the system: a camera
// dated 1970 next to one at the present day would otherwise put columns of 1e12 beside columns of 1,
// and the fit would lose whole milliseconds to rounding. The model α·x′ + β maps back exactly.
struct Scale {
    std::uint64_t mid = 0;
    double half = 1.0;

    double of(std::uint64_t t) const {
        const double d = t >= mid ? static_cast<double>(t - mid) : -static_cast<double>(mid - t);
        return d / half;
    }
};

double since(std::uint64_t t, std::uint64_t base) { return static_cast<double>(t - base); }

bool usable(const TimeChain& chain) { return chain.size() >= 2; }

}  // namespace

Result<ClockSolution> solve_clocks(TimeChains time_chains, ChainConnectionSet chain_connections) {
    if (time_chains.empty()) return fail(std::string(NO_DEVICES_ERROR));

    ClockSolution solution;
    bool any_time = false;
    const TimeChains::value_type* reference = nullptr;
    for (const auto& entry : time_chains) {
        const auto& [device, chain] = entry;
        if (!chain.empty()) {
            solution.base = any_time ? std::min(solution.base, *chain.begin()) : *chain.begin();
            any_time = true;
        }
        if (reference == nullptr || chain.size() > reference->second.size() ||
            (chain.size() == reference->second.size() && device < reference->first)) {
            reference = &entry;
        }
    }
    solution.reference = reference->first;
    const std::uint64_t base = solution.base;

    // Every device met, numbered; chain devices first so that their numbers index `chains`.
    std::unordered_map<DeviceId, std::uint32_t, SeededHash<DeviceId>> node_of;
    std::vector<const TimeChains::value_type*> chains;
    Components components;
    for (const auto& entry : time_chains) {
        node_of.emplace(entry.first, components.add());
        chains.push_back(&entry);
    }
    const auto node = [&](const DeviceId& id) {
        const auto [it, added] = node_of.try_emplace(id, 0);
        if (added) it->second = components.add();
        return it->second;
    };
    std::vector<Row> sightings;
    sightings.reserve(chain_connections.size());
    for (const auto& connection : chain_connections) {
        const std::uint32_t a = node(connection.client.device_id);
        const std::uint32_t b = node(connection.camera.device_id);
        components.join(a, b);
        sightings.push_back({a, b, connection.client.internal_clock, connection.camera.internal_clock});
    }
    ChainConnectionSet().swap(chain_connections);  // used up; its memory is better spent below

    // The index: the reference at 0, then the other devices of its component with a usable chain, in
    // the order of their ids.
    const std::uint32_t reference_node = node_of.at(solution.reference);
    const std::uint32_t component = components.find(reference_node);
    std::vector<std::uint32_t> indexed;
    for (std::uint32_t n = 0; n < chains.size(); ++n) {
        if (n != reference_node && components.find(n) == component && usable(chains[n]->second)) indexed.push_back(n);
    }
    std::sort(indexed.begin(), indexed.end(),
              [&](std::uint32_t a, std::uint32_t b) { return chains[a]->first < chains[b]->first; });
    indexed.insert(indexed.begin(), reference_node);
    if (indexed.size() == 1) return fail(std::string(NOT_CONNECTED_ERROR));

    std::vector<std::uint32_t> index_of(node_of.size(), NO_INDEX);
    std::vector<Scale> scales(indexed.size());
    for (std::uint32_t i = 0; i < indexed.size(); ++i) {
        index_of[indexed[i]] = i;
        const TimeChain& chain = chains[indexed[i]]->second;
        if (i > 0) {
            const std::uint64_t first = *chain.begin();
            const std::uint64_t last = *chain.rbegin();
            scales[i] = {first + (last - first) / 2, static_cast<double>(last - first) / 2.0};
        }
    }

    // Rows whose ends are not both indexed stay zero and add nothing; neither does a row between the
    // reference and itself, which holds no unknown.
    std::vector<Row> rows;
    rows.reserve(sightings.size());
    for (const Row& s : sightings) {
        const std::uint32_t i = index_of[s.client];
        const std::uint32_t j = index_of[s.camera];
        if (i == NO_INDEX || j == NO_INDEX || (i == 0 && j == 0)) continue;
        rows.push_back({i, j, s.client_time, s.camera_time});
    }
    std::vector<Row>().swap(sightings);
    std::sort(rows.begin(), rows.end());

    // Rows of one device pair touch at most four unknowns: each pair is first reduced on its own to a
    // small triangle, whose rows then enter the whole system's factor.
    const std::size_t unknowns = 2 * (indexed.size() - 1);
    TriangularFactor factor(unknowns);
    std::vector<double> wide(unknowns + 1);
    for (std::size_t start = 0; start < rows.size();) {
        const std::uint32_t ci = rows[start].client;
        const std::uint32_t cj = rows[start].camera;
        std::size_t end = start;
        while (end < rows.size() && rows[end].client == ci && rows[end].camera == cj) ++end;

        // Local columns: α and β of each end that is not the reference.
        std::vector<std::size_t> columns;
        if (ci != 0) columns.insert(columns.end(), {2 * ci - 2, 2 * ci - 1});
        if (cj != 0 && cj != ci) columns.insert(columns.end(), {2 * cj - 2, 2 * cj - 1});
        const std::size_t w = columns.size();
        const std::size_t client_at = 0;
        const std::size_t camera_at = (cj == ci || ci == 0) ? 0 : 2;
        TriangularFactor local(w);
        double row[5];
        for (std::size_t r = start; r < end; ++r) {
            std::fill(std::begin(row), std::end(row), 0.0);
            // The client end enters with sign +1, the camera end with −1; the reference's own terms
            // are known and move to the right-hand side.
            if (ci == 0) {
                row[w] -= since(rows[r].client_time, base);
            } else {
                row[client_at] += scales[ci].of(rows[r].client_time);
                row[client_at + 1] += 1.0;
            }
            if (cj == 0) {
                row[w] += since(rows[r].camera_time, base);
            } else {
                row[camera_at] -= scales[cj].of(rows[r].camera_time);
                row[camera_at + 1] -= 1.0;
            }
            local.add_row(row);
        }
        for (std::size_t p = 0; p < w; ++p) {
            std::fill(wide.begin(), wide.end(), 0.0);
            for (std::size_t q = p; q < w; ++q) wide[columns[q]] = local.at(p, q);
            wide[unknowns] = local.at(p, w);
            factor.add_row(wide.data());
        }
        start = end;
    }

    // Minimum-norm least squares with an absolute threshold, by hand: Eigen's own solve would judge
    // singular values relative to the largest one.
    const auto k = static_cast<Eigen::Index>(unknowns);
    Eigen::MatrixXd r(k, k);
    Eigen::VectorXd rhs(k);
    for (Eigen::Index i = 0; i < k; ++i) {
        for (Eigen::Index j = 0; j < k; ++j) r(i, j) = factor.at(i, j);
        rhs(i) = factor.at(i, unknowns);
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(r, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::VectorXd projected = svd.matrixU().transpose() * rhs;
    const Eigen::VectorXd& sigma = svd.singularValues();
    for (Eigen::Index i = 0; i < k; ++i) projected(i) = sigma(i) > SOLVE_EPSILON ? projected(i) / sigma(i) : 0.0;
    const Eigen::VectorXd u = svd.matrixV() * projected;

    for (std::uint32_t i = 0; i < indexed.size(); ++i) {
        const auto& [device, chain] = *chains[indexed[i]];
        std::vector<ClockPoint> points;
        points.reserve(chain.size());
        if (i == 0) {
            solution.models[device] = ClockModel{1.0, 0.0};
            for (const std::uint64_t t : chain) points.push_back({t, since(t, base)});
        } else {
            const double alpha = u(2 * i - 2);
            const double beta = u(2 * i - 1);
            const Scale& scale = scales[i];
            const double rate = alpha / scale.half;
            solution.models[device] = ClockModel{rate, beta - rate * since(scale.mid, base)};
            // Placed through the scaled form, which keeps the precision that rate × (t − base) would
            // lose to cancellation against the offset.
            for (const std::uint64_t t : chain) points.push_back({t, alpha * scale.of(t) + beta});
        }
        if (usable(chain)) solution.points.emplace(device, std::move(points));
    }
    return solution;
}

std::optional<double> corrected_time(const ClockSolution& solution, const DeviceTime& reading) {
    const auto found = solution.points.find(reading.device_id);
    if (found == solution.points.end() || found->second.empty()) return std::nullopt;
    const std::vector<ClockPoint>& points = found->second;
    const std::uint64_t t = reading.internal_clock;
    const auto after = std::upper_bound(points.begin(), points.end(), t,
                                        [](std::uint64_t value, const ClockPoint& p) { return value < p.local; });
    if (after != points.begin() && after != points.end()) {
        const ClockPoint& b = *std::prev(after);
        const ClockPoint& a = *after;
        return b.corrected + (a.corrected - b.corrected) * (since(t, b.local) / since(a.local, b.local));
    }
    if (after == points.end()) {
        const ClockPoint& b = points.back();
        if (points.size() == 1) return b.corrected;
        const ClockPoint& p = points[points.size() - 2];
        return b.corrected + since(t, b.local) * ((b.corrected - p.corrected) / since(b.local, p.local));
    }
    const ClockPoint& a = points.front();
    if (points.size() == 1) return a.corrected;
    const ClockPoint& q = points[1];
    return a.corrected - since(a.local, t) * ((q.corrected - a.corrected) / since(q.local, a.local));
}

}  // namespace lumo
