#include "operations/edge_slope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Neighbouring rows whose edge columns lie closer than this belong to one step.
constexpr int kStepTolerance = 3;
// Groups formed: this fraction of the image's rows.
constexpr double kGroupShare = 0.08;
// Agreement of the two edges, and of a group's step with the mean.
constexpr double kEdgesAgree = 0.75;
constexpr double kStepAgrees = 0.2;
// The reciprocal of pi to single precision, as the angle has always been computed.
constexpr double kOneOverPi = 0.31830987732601135;

struct Step {
    int dx = 0;
    int dy = 0;
    int count = 0;
    int group = 0;
};

double Ratio(double a, double b)
{
    if ((a < 0) != (b < 0))
        return 0;
    const double x = std::abs(a), y = std::abs(b);
    const double larger = std::max(x, y);
    return larger > 0 ? std::min(x, y) / larger : 0;
}

}  // namespace

double EdgeSlope(std::span<const std::int16_t> e, int width)
{
    const int n = static_cast<int>(e.size());
    int first = 0;
    while (first < n && e[static_cast<std::size_t>(first)] == kEdgeNoContent)
        ++first;
    if (first >= n)
        return 0;
    int last = n - 1;
    while (e[static_cast<std::size_t>(last)] == kEdgeNoContent)
        --last;
    while (last > first && e[static_cast<std::size_t>(last - 1)] == e[static_cast<std::size_t>(last)])
        --last;
    if (last <= first)
        return 0;
    int valid = last - first + 1;
    const int borderLeft = 0, borderRight = width - 1;

    std::vector<Step> steps;
    steps.reserve(10);
    for (int i = first; i < last;) {
        const int v = e[static_cast<std::size_t>(i)];
        int j = i + 1;
        while (j < n && e[static_cast<std::size_t>(j)] > v - kStepTolerance &&
               e[static_cast<std::size_t>(j)] < v + kStepTolerance)
            ++j;
        // A row without content is no column to measure from.
        bool usable = v != kEdgeNoContent;
        if (j + 1 < n) {
            const int ej = e[static_cast<std::size_t>(j)];
            if ((ej == borderLeft || ej == borderRight) && e[static_cast<std::size_t>(j + 1)] == ej) {
                // The edge runs along the image's border: no skew to read there.
                usable = false;
                while (j + 1 < n && e[static_cast<std::size_t>(j + 1)] == ej) {
                    ++j;
                    --valid;
                }
            }
        }
        if (j < n && usable && e[static_cast<std::size_t>(j)] != kEdgeNoContent) {
            const int dx = v - e[static_cast<std::size_t>(j)];
            const int dy = j - i;
            auto same = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.dx == dx && s.dy == dy; });
            if (same != steps.end())
                same->count += dy;
            else
                steps.push_back(Step{dx, dy, dy, 0});
        }
        i = j;
    }

    const int k = static_cast<int>(n * kGroupShare);
    int groups = 0;
    for (int round = 0; round < k; ++round) {
        int largest = 0;
        for (const Step& s : steps)
            if (s.group == 0)
                largest = std::max(largest, s.count);
        if (largest <= 0)
            break;
        ++groups;
        for (Step& s : steps)
            if (s.group == 0 && s.count == largest)
                s.group = groups;
    }
    int g = k;
    long long counted = 0;
    for (int c = 1; c <= static_cast<int>(steps.size()); ++c) {
        for (const Step& s : steps)
            if (s.group == c)
                counted += s.count;
        if (3 * counted > 2LL * valid) {
            g = c;
            break;
        }
    }
    if (k < g || g < 1)
        return 0;

    const Step* lastOfFirst = nullptr;
    for (const Step& s : steps)
        if (s.group == 1)
            lastOfFirst = &s;
    if (!lastOfFirst)
        return 0;
    const bool positive = lastOfFirst->dx > 0;
    auto rightSign = [positive](const Step& s) { return positive ? s.dx > 0 : s.dx < 0; };
    double w = 0, sum = 0;
    for (const Step& s : steps)
        if (s.group >= 1 && s.group <= g && rightSign(s)) {
            w += s.count;
            sum += static_cast<double>(s.count) * s.dy / s.dx;
        }
    if (w == 0)
        return 0;
    const double mean = sum / w;
    const Step* taken = nullptr;
    for (int c = 1; c <= g; ++c) {
        for (const Step& s : steps)
            if (s.group == c && rightSign(s))
                taken = &s;
        if (!taken)
            return 0;
        if (Ratio(static_cast<double>(taken->dy) / taken->dx, mean) <= kStepAgrees)
            return 0;
    }
    return mean;
}

double EdgeSlopesAgree(double a, double d)
{
    if (a == 0 || d == 0)
        return 0;
    return Ratio(a, d) > kEdgesAgree ? a : 0;
}

double EdgeSlopeCheck(std::span<const std::int16_t> left, std::span<const std::int16_t> right, int width)
{
    const double a = EdgeSlope(left, width);
    if (a == 0)
        return 0;
    return EdgeSlopesAgree(a, EdgeSlope(right, width));
}

int StraightenAngleTenths(double slope)
{
    if (slope == 0)
        return 0;
    const double degrees = std::asin(1.0 / std::sqrt(slope * slope + 1.0)) * 180.0 * kOneOverPi * 10.0 + 0.5;
    const int tenths = static_cast<int>(degrees);
    return slope > 0 ? -tenths : tenths;
}
