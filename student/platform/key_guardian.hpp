#pragma once
// The key guardian: a tiny process that removes the X server's own escape keys from the map
// of every keyboard device while a presentation lock is up and restores the maps when its
// standard input ends, which happens at unlock and equally when the locking program crashes
// or is killed.
//
// What it says on standard output, one line each:
//   "removed {record}"  an action it is about to remove (RemovedEscapeAction::toLine), said
//                       before the map without it is written
//   "engaged"           every keyboard is stripped
//   "leaving"           it was asked to end (SIGTERM, SIGINT, SIGHUP) while the program is
//                       still there: it waits for the program to start a successor and end
//                       it, and restores the maps itself if that does not happen soon
//   "restored"          it put every removed action back and ends
//   "failed: {reason}"  a map could not be changed (the others stay guarded), or, before
//                       "engaged", the guardian cannot work at all and ends
// What it reads on standard input:
//   "adopt {record}"    an action a predecessor removed, to be put back at the end

namespace sonorvale::student::KeyGuardian {

// How long a guardian asked to end waits for its successor before it restores the maps.
inline constexpr int leavingWaitMilliseconds = 3000;

// The guardian's whole run, for its executable's main(): connects to $DISPLAY, strips every
// keyboard, keeps them stripped while keyboards come and go and maps change, and at the end
// of its input (or after "leaving" with no successor) restores the maps and returns 0.
// Returns 1 when the display or its extensions are missing. Leaves the caller's session and
// process group, so a terminal's Ctrl+C aimed at the program does not end the guardian first.
int run();

}  // namespace sonorvale::student::KeyGuardian
