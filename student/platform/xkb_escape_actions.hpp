#pragma once
// The keys an X server acts on itself, before any client's grab: VT switching, ending the
// server, breaking grabs. Removes their actions from one keyboard device's map and puts them
// back. Xlib only (no Qt), for the key guardian process.

#include <X11/XKBlib.h>

#include <functional>
#include <string>
#include <vector>

#include "student/platform/removed_escape_action.hpp"

namespace sonorvale::student {

class XkbEscapeActions {
  public:
    // Told of every action before the map without it is written, so that what was there is
    // known elsewhere even when this process dies halfway.
    using Report = std::function<void(const RemovedEscapeAction&)>;

    // `device` is an input device id with keys (the server keeps one map per device and acts
    // on the map of the device a key comes from).
    XkbEscapeActions(Display* display, unsigned device);
    XkbEscapeActions(const XkbEscapeActions&) = delete;
    XkbEscapeActions& operator=(const XkbEscapeActions&) = delete;

    // Turns every escape action of the device's map (the symbol interpretations, then the
    // keys' own actions) into no action, remembering what was there. Called again after the
    // map changed, it removes what came back and reports only what it had not removed before.
    // False, with `error`, when the map cannot be read or written.
    bool strip(const Report& report, std::string& error);
    // Takes over an action another process removed from this device, to put back at restore.
    void adopt(const RemovedEscapeAction& removed);
    // Puts back what was removed, where the map still has the removed action's place: the
    // same interpretation, or the same symbol at that index of the key, now without action.
    void restore();

    // VT switches (SwitchScreen), Terminate and the private grab-breaking actions
    // ("Ungrab", "ClsGrb").
    static bool isEscape(const XkbAnyAction& action);

  private:
    bool stripInterprets(const Report& report, std::string& error);
    bool stripKeyActions(const Report& report, std::string& error);
    void restoreKeyActions();
    void restoreInterprets();
    // Adds `removed` unless it is known; reports it when it was not.
    void remember(const RemovedEscapeAction& removed, const Report& report);
    bool removedAny(RemovedEscapeAction::Place place) const;

    Display* display_;
    unsigned device_;
    std::vector<RemovedEscapeAction> removed_;
};

}  // namespace sonorvale::student
