#pragma once
// Whether the program can take control of keyboard and mouse for the presentation lock:
// possible in an X11 session (active grabs), not under Wayland.

namespace sonorvale::student::InputControl {

bool isTrusted();

}  // namespace sonorvale::student::InputControl
