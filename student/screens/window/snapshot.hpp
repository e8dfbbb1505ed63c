#pragma once
// Renders a view into a PNG file, for the program's snapshot mode.

#include <QString>

class QWidget;

namespace sonorvale::student::Snapshot {

// Lays the view out at its size hint when it has no size yet, draws it (transparent where it
// paints nothing) and writes the PNG through a temporary file. When no picture or no PNG can
// be made, or the write fails, nothing is written; the caller is not told.
void write(QWidget& view, const QString& path);

}  // namespace sonorvale::student::Snapshot
