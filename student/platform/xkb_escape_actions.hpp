#pragma once
// The keys an X server acts on itself, before any client's grab: VT switching, ending the
// server, breaking grabs. Removes their actions from the keyboard map and puts them back.
// Xlib only (no Qt), for the key guardian process.

#include <X11/XKBlib.h>

#include <string>
#include <vector>

namespace sonorvale::student {

class XkbEscapeActions {
  public:
    explicit XkbEscapeActions(Display* display);
    XkbEscapeActions(const XkbEscapeActions&) = delete;
    XkbEscapeActions& operator=(const XkbEscapeActions&) = delete;

    // Turns every escape action of the core keyboard (the symbol interpretations and the
    // keys' own actions, which the server copies to every keyboard attached to it) into no
    // action, remembering what was there. Called again after the keyboard map changed, it
    // removes what came back and remembers only what it had not seen. False, with `error`,
    // when the map cannot be read or written.
    bool strip(std::string& error);
    // Puts back what `strip` removed, where the map still has the removed action's place.
    void restore();

    // VT switches (SwitchScreen), Terminate and the private grab-breaking actions
    // ("Ungrab", "ClsGrb").
    static bool isEscape(const XkbAnyAction& action);

  private:
    struct RemovedInterpret {
        std::size_t index;
        XkbSymInterpretRec original;
    };
    struct RemovedKeyAction {
        KeyCode key;
        int index;
        XkbAction original;
    };

    bool stripInterprets(std::string& error);
    bool stripKeyActions(std::string& error);

    Display* display_;
    std::vector<RemovedInterpret> removedInterprets_;
    std::vector<RemovedKeyAction> removedKeyActions_;
};

}  // namespace sonorvale::student
