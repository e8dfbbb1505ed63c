#include "student/video/scale_axis.hpp"

#include <algorithm>
#include <cmath>

namespace sonorvale::student {
namespace {

constexpr std::int64_t one = 1 << 16;
// How closely a crop's start (and its length) has to fall on the whole scale's steps, in
// 16.16: 1/64 of a source sample moves an edge by at most a 64th of its contrast, and the
// crop's end, off by both, by a 32nd.
constexpr std::int64_t tolerance = one / 64;
// How far a crop's edge may move outwards to find a place that lines up. Within this many
// places one falls within the tolerance for any ratio of the two lengths.
constexpr int searchLength = 512;
// Crops are made this many target samples longer at a time.
constexpr int lengthStep = 16;

}  // namespace

ScaleAxis::ScaleAxis(int source, int target)
    : source_(source),
      target_(target),
      step_(target > 0 ? ((static_cast<std::int64_t>(source) << 16) + target / 2) / target : one),
      ratio_(static_cast<double>(step_) / one),
      // A bilinear filter covers one source sample each side when enlarging and one target
      // sample's worth of source when reducing; two more for the scaler's rounding.
      reachInSource_(static_cast<int>(std::ceil(std::max(ratio_, 1.0))) + 2),
      margin_(static_cast<int>(std::ceil((reachInSource_ + 1) / ratio_)) + 1) {}

ScaleAxis::Span ScaleAxis::reach(Span source) const {
    // Target sample d sits at source position (d + 0.5) * ratio - 0.5.
    const double first = (source.begin - reachInSource_ + 0.5) / ratio_ - 0.5;
    const double last = (source.end + reachInSource_ + 0.5) / ratio_ - 0.5;
    return {std::clamp(static_cast<int>(std::floor(first)) - 1, 0, target_),
            std::clamp(static_cast<int>(std::ceil(last)) + 2, 0, target_)};
}

bool ScaleAxis::linesUp(int target) const {
    const std::int64_t rest = (target * step_) % one;
    return std::min(rest, one - rest) <= tolerance;
}

int ScaleAxis::sourceAt(int target) const {
    if (target >= target_) return source_;
    return std::min(source_, static_cast<int>((target * step_ + one / 2) >> 16));
}

ScaleAxis::Crop ScaleAxis::cropFor(Span target) const {
    int begin = std::max(0, target.begin - margin_);
    const int lowest = std::max(0, begin - searchLength);
    while (begin > lowest && !linesUp(begin)) --begin;
    if (!linesUp(begin)) begin = 0;
    // A crop whose length lines up too ends lined up. Its length is rounded up first, so that
    // a change moving about makes crops of a few lengths, and the scalers made for them serve
    // again.
    const int wanted = std::min(target_, target.end + margin_) - begin;
    int length = (wanted + lengthStep - 1) / lengthStep * lengthStep;
    const int longest = length + searchLength;
    while (length < longest && begin + length < target_ && !linesUp(length)) ++length;
    const int end = begin + length < target_ && linesUp(length) ? begin + length : target_;
    return {{begin, end}, {sourceAt(begin), sourceAt(end)}};
}

}  // namespace sonorvale::student
