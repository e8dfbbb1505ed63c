#pragma once
// When the display worker compares a decoded picture with the one before it. The comparison
// pays for itself on a screen that mostly stands still; on pictures that change everywhere
// (a video, a scrolling page) it finds nothing to save and costs a pass over both pictures.

#include <QRegion>
#include <QSize>

namespace sonorvale::student {

// After a comparison that finds a picture (nearly) all changed, the next pictures are not
// compared but repainted whole, for a pause that doubles with every such finding up to a
// limit; the comparison after a pause probes whether the pictures settled, and one that
// finds parts standing still has every picture compared again.
// Not thread-safe: used on the decoding worker.
class DamageSchedule {
  public:
    // A comparison finding at least this share changed found the picture all but whole:
    // repainting the rest as well costs about what comparing the next pictures would save.
    static constexpr double wholeShare = 0.9;
    // The longest pause, in pictures: a quarter of a second at 60 fps, so that pictures that
    // settle are soon repainted only where they change again.
    static constexpr int maxPause = 15;

    // Whether the next picture is to be compared; one that is not is repainted whole.
    bool compareNext();
    // What the comparison of a picture of `size` found changed.
    void found(const QRegion& changed, QSize size);
    // Every picture is compared again, e.g. after pictures were not compared for a while.
    void restart() { *this = DamageSchedule{}; }

  private:
    int pause_ = 0;     // the length of the last pause
    int skipping_ = 0;  // pictures left in the current pause
};

}  // namespace sonorvale::student
