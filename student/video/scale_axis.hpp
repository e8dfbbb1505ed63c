#pragma once
// One direction of the scaler's bilinear scale from one length to another, worked out as the
// scaler works it out, so that a part of a scaled picture can be scaled on its own and come
// out as in the scale of the whole.

#include <cstdint>

namespace sonorvale::student {

// A scaler steps through the source in 16.16 fixed point, one step per target sample. A part
// scaled on its own (a crop of the source scaled to a crop of the target) matches the whole
// where its first target sample falls on the same source position as in the whole, and where
// its edges, which the scaler treats as the picture's edges, are far enough from the samples
// that are kept.
class ScaleAxis {
  public:
    // Samples [begin, end).
    struct Span {
        int begin = 0;
        int end = 0;
        int size() const { return end - begin; }
    };
    // A target span and the source span that a scaler of their two sizes turns into it.
    struct Crop {
        Span target;
        Span source;
    };

    ScaleAxis(int source, int target);

    // The target samples whose values depend on any of `source`, with a sample to spare.
    Span reach(Span source) const;

    // A crop whose scale gives `target` as the whole scale does: widened by the filter's
    // reach, then its start to the nearest place that lines up with the whole's steps to
    // 1/64 of a source sample and its length to one that lines up too (the picture's edges
    // always line up).
    Crop cropFor(Span target) const;

  private:
    bool linesUp(int target) const;
    int sourceAt(int target) const;

    int source_;
    int target_;
    std::int64_t step_;  // source samples per target sample, 16.16 as the scaler rounds it
    double ratio_;
    int reachInSource_;  // how far the filter of one target sample reaches, in source samples
    int margin_;         // target samples a crop keeps around the ones it is made for
};

}  // namespace sonorvale::student
