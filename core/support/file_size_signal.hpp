#pragma once
// A file-size limit (`ulimit -f`) ends a process with SIGXFSZ when a write passes it. With
// the signal caught, the write fails with EFBIG instead, which the program treats like a full
// disk: the file is refused and the program keeps running.

namespace sonorvale::FileSizeSignal {

// Catches SIGXFSZ with a handler that does nothing. A caught signal, unlike an ignored one,
// is back to its default in every program started afterwards.
void catchAndIgnore();

}  // namespace sonorvale::FileSizeSignal
