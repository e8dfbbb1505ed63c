#pragma once
// The escape actions of every device with keys of the X server: the master keyboards, the
// physical and XTEST keyboards attached to them, floating ones and those plugged in later,
// since the server acts on the map of the device a key comes from. Xlib and XInput 2 only.

#include <X11/XKBlib.h>

#include <map>
#include <string>

#include "student/platform/xkb_escape_actions.hpp"

namespace sonorvale::student {

class AllKeyboardsEscapeActions {
  public:
    explicit AllKeyboardsEscapeActions(Display* display);
    AllKeyboardsEscapeActions(const AllKeyboardsEscapeActions&) = delete;
    AllKeyboardsEscapeActions& operator=(const AllKeyboardsEscapeActions&) = delete;

    // Asks the server to tell of keyboards coming, going and being enabled. False, with
    // `error`, when it lacks the keyboard extension or XInput 2.
    bool watch(std::string& error);
    // Whether `event` may have brought escape actions back: a keyboard came or was enabled,
    // or a keyboard's map, layout or interpretations changed.
    bool concerns(const XEvent& event) const;

    // Strips every enabled device with keys, first asking to hear of changes to their maps.
    // False, with `error` naming them, when some map cannot be read or written; the others
    // are stripped all the same.
    bool strip(const XkbEscapeActions::Report& report, std::string& error);
    // Takes over an action another process removed, to put back at restore.
    void adopt(const RemovedEscapeAction& removed);
    // Puts back what was removed from every device that still exists.
    void restore();

  private:
    XkbEscapeActions& device(unsigned id);

    Display* display_;
    int xkbEventBase_ = -1;
    int inputOpcode_ = -1;
    std::map<unsigned, XkbEscapeActions> devices_;
};

}  // namespace sonorvale::student
