// Figures of a replay's pacing from the times of its presses: how late the last
// press lands against a grid of one second started at the first, and how far
// each interval strays from one second.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrel {

struct Pacing {
    double lateLastMs = 0;  // signed: the last press against the grid
    double medianMs = 0, p90Ms = 0, maxMs = 0;  // |interval - 1 s|
};

inline Pacing MeasurePacing(const std::vector<std::int64_t>& ns) {
    Pacing p;
    if (ns.size() < 2) return p;
    p.lateLastMs = static_cast<double>(ns.back() - ns.front() - static_cast<std::int64_t>(ns.size() - 1) * 1000000000) / 1e6;
    std::vector<double> errors;
    for (std::size_t k = 1; k < ns.size(); ++k) {
        errors.push_back(std::fabs(static_cast<double>(ns[k] - ns[k - 1] - 1000000000) / 1e6));
    }
    std::sort(errors.begin(), errors.end());
    p.medianMs = errors[errors.size() / 2];
    p.p90Ms = errors[errors.size() * 9 / 10];
    p.maxMs = errors.back();
    return p;
}

// Rows for scripts/bench.sh: the program's figures beside the fixed-deadline loop's.
inline void PrintPacingRows(const Pacing& ours, const Pacing& loop, std::size_t clicks) {
    const std::string n = std::to_string(clicks);
    std::printf("ROW replay pacing: click %s late against the 1 s grid (vs fixed-deadline loop)|%.2f|%.2f|ms\n", n.c_str(),
                ours.lateLastMs, loop.lateLastMs);
    std::printf("ROW replay pacing: interval error, median (vs fixed-deadline loop)|%.2f|%.2f|ms\n", ours.medianMs, loop.medianMs);
    std::printf("ROW replay pacing: interval error, p90 (vs fixed-deadline loop)|%.2f|%.2f|ms\n", ours.p90Ms, loop.p90Ms);
    std::printf("ROW replay pacing: interval error, max (vs fixed-deadline loop)|%.2f|%.2f|ms\n", ours.maxMs, loop.maxMs);
    std::fflush(stdout);
}

}  // namespace tavrel
