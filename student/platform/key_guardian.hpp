#pragma once
// The key guardian: a tiny process that removes the X server's own escape keys from the
// keyboard map while a presentation lock is up and restores the map when its standard input
// ends, which happens at unlock and equally when the locking program crashes or is killed.

namespace sonorvale::student::KeyGuardian {

// The guardian's whole run, for its executable's main(): connects to $DISPLAY, strips the
// escape actions, writes "engaged\n" (or "failed: {reason}\n") to standard output, keeps
// the map stripped while keyboards come and go, and on end of input, SIGTERM, SIGINT or
// SIGHUP restores the map and returns 0. Leaves the caller's session and process group,
// so a terminal's Ctrl+C aimed at the program does not end the guardian first.
int run();

}  // namespace sonorvale::student::KeyGuardian
