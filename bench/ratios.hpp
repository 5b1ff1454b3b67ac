#pragma once
// The ratios the benchmark run prints at its end, each the median time of one benchmark over that of
// its baseline. Benchmark files declare theirs next to the benchmarks they compare.

#include <vector>

namespace brindle::bench {

struct Ratio {
    const char* label;
    const char* measured; // benchmark name
    const char* baseline; // benchmark name
    double goal = 0;      // the largest acceptable value; 0 when the ratio is only informative
};

inline std::vector<Ratio>& ratios() {
    static std::vector<Ratio> all;
    return all;
}

// Registers a ratio at static initialisation: `static const bool r = add_ratio({...});`
inline bool add_ratio(Ratio ratio) {
    ratios().push_back(ratio);
    return true;
}

} // namespace brindle::bench
