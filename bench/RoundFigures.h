#pragma once

// What the benchmarks that time a tool beside its peer in alternating rounds print with the
// times: the median of the rounds, and how loaded the shared machine was; and their stopwatch.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace kestrova::bench {

// Seconds on the steady clock since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
inline std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace kestrova::bench
