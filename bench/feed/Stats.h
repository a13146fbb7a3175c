#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Samples of one figure of a feed benchmark (frame times, layout times), for their percentiles.
struct Stats {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double percentile(double p)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
    }
};
