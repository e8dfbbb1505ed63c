#pragma once
// Which parts of a decoded picture differ from the picture before it. A shared screen mostly
// stands still between pictures (slides, a document, a code editor), so converting and
// sending to the display only the changed parts saves most of the work per picture.

#include <QRegion>

struct AVFrame;

namespace sonorvale::student::PictureDamage {

// Pictures are compared in tiles of this many pixels; 16 rows are one row of H.264 macroblocks.
constexpr int tileWidth = 64;
constexpr int tileHeight = 16;

// The tiles of `next` whose bytes differ from those of `shown`, as a region in picture pixels:
// one rectangle per run of neighbouring changed tiles in a row of tiles. The whole of `next`
// when the two cannot be compared byte for byte (different sizes or pixel formats, another
// colour matrix or range, or a format of several bytes per sample or packed samples).
QRegion changedArea(const AVFrame& shown, const AVFrame& next);

}  // namespace sonorvale::student::PictureDamage
