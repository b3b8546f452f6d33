#pragma once

#include <algorithm>
#include <vector>

// Every round's value of one figure, for its min and median (0 when none).
struct Series {
    std::vector<double> values;
    double min() const {
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    }
    double median() const {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};
