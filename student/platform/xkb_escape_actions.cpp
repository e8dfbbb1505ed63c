/*
 * Takes the actions an X server performs by itself out of one device's keyboard map, and later
 * puts them back. Each pass reads a fresh copy of the map, edits it locally and writes it back, so
 * nothing changes on the server until the write. What was taken out collects in removed_, which
 * strip() and adopt() fill through remember() and restore() consumes and empties. Stripping
 * handles the interpretations before the keys, restoring the keys before the interpretations.
 */
#include "student/platform/xkb_escape_actions.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sonorvale::student {
namespace {

// The symbols are fetched along with the actions because a key's action count follows from its
// symbol count, and because each removed action is recorded with the symbol at its index.
constexpr unsigned mapParts = XkbKeySymsMask | XkbKeyTypesMask | XkbKeyActionsMask;

struct FreeKeyboard {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using Keyboard = std::unique_ptr<XkbDescRec, FreeKeyboard>;

// The actions live in the server part and the symbols in the client part, so a reply lacking
// either counts as unreadable and callers need just one null check.
Keyboard keyboardMap(Display* display, unsigned device) {
    Keyboard xkb(XkbGetMap(display, mapParts, device));
    if (!xkb || !xkb->server || !xkb->map) return nullptr;
    return xkb;
}

Keyboard keyboardCompat(Display* display, unsigned device) {
    Keyboard xkb(XkbAllocKeyboard());
    if (!xkb) return nullptr;
    // The compat map calls take the device from this field, so it must be set before the read; the
    // later write uses it too.
    xkb->device_spec = device;
    if (XkbGetCompatMap(display, XkbSymInterpMask, xkb.get()) != Success || !xkb->compat)
        return nullptr;
    return xkb;
}

// The data field has 7 bytes and need not end in a zero. "Ungrab" compares 6 bytes and then wants
// a zero in the seventh, so a longer name with the same start does not match. A name of exactly 7
// has no room for a zero, and longer names must not be passed.
bool isPrivateNamed(const XkbAnyAction& action, const char* name) {
    const std::size_t length = std::strlen(name);
    return std::memcmp(action.data, name, length) == 0 &&
           (length == XkbAnyActionDataSize || action.data[length] == 0);
}

XkbAnyAction noAction() {
    XkbAnyAction none{};
    none.type = XkbSA_NoAction;
    return none;
}

void sendKeyActions(Display* display, XkbDescPtr xkb) {
    XkbMapChangesRec changes{};
    changes.changed = XkbKeyActionsMask;
    changes.first_key_act = xkb->min_key_code;
    // The whole key range is sent, not just the edited keys. With key codes 8 to 255 that is 248,
    // which still fits the one-byte count.
    changes.num_key_acts = static_cast<unsigned char>(xkb->max_key_code - xkb->min_key_code + 1);
    XkbChangeMap(display, xkb, &changes);
}

}  // namespace

XkbEscapeActions::XkbEscapeActions(Display* display, unsigned device)
    : display_(display), device_(device) {}

bool XkbEscapeActions::isEscape(const XkbAnyAction& action) {
    switch (action.type) {
        case XkbSA_SwitchScreen:
        case XkbSA_Terminate:
            return true;
        case XkbSA_XFree86Private:
            return isPrivateNamed(action, "Ungrab") || isPrivateNamed(action, "ClsGrb");
        default:
            return false;
    }
}

bool XkbEscapeActions::strip(const Report& report, std::string& error) {
    // Interpretations first: with them gone the server recomputes the keys' actions, so the
    // keys left to edit one by one are those whose actions were given explicitly.
    return stripInterprets(report, error) && stripKeyActions(report, error);
}

void XkbEscapeActions::remember(const RemovedEscapeAction& removed, const Report& report) {
    // An action already known is neither stored nor reported twice, which lets strip() run again
    // after a map change.
    if (std::ranges::find(removed_, removed) != removed_.end()) return;
    removed_.push_back(removed);
    if (report) report(removed);
}

void XkbEscapeActions::adopt(const RemovedEscapeAction& removed) {
    if (removed.device == device_) remember(removed, nullptr);
}

bool XkbEscapeActions::removedAny(RemovedEscapeAction::Place place) const {
    return std::ranges::any_of(removed_,
                               [&](const auto& removed) { return removed.place == place; });
}

bool XkbEscapeActions::stripInterprets(const Report& report, std::string& error) {
    Keyboard xkb = keyboardCompat(display_, device_);
    if (!xkb) {
        error =
            "the symbol interpretations of keyboard " + std::to_string(device_) + " cannot be read";
        return false;
    }
    bool changed = false;
    for (unsigned i = 0; i < xkb->compat->num_si; ++i) {
        XkbSymInterpretRec& interpret = xkb->compat->sym_interpret[i];
        if (!isEscape(interpret.act)) continue;
        // Recorded before the next statement overwrites the action, as the original can no longer
        // be read from this copy afterwards.
        remember(RemovedEscapeAction::interpretation(device_, i, interpret), report);
        interpret.act = noAction();
        changed = true;
    }
    if (changed && !XkbSetCompatMap(display_, XkbSymInterpMask, xkb.get(), True)) {
        error = "the symbol interpretations of keyboard " + std::to_string(device_) +
                " cannot be written";
        return false;
    }
    // Xlib may still hold the write in its buffer; the round trip makes sure the server has
    // processed it before this returns.
    XSync(display_, False);
    return true;
}

bool XkbEscapeActions::stripKeyActions(const Report& report, std::string& error) {
    Keyboard xkb = keyboardMap(display_, device_);
    if (!xkb) {
        error = "the map of keyboard " + std::to_string(device_) + " cannot be read";
        return false;
    }
    bool changed = false;
    // An int counter, since the highest key code may be 255: a one-byte counter would wrap to 0
    // and never end the loop.
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
        // Needed because the count macro used below gives 1, not 0, for a key without actions.
        if (!XkbKeyHasActions(xkb.get(), key)) continue;
        XkbAction* actions = XkbKeyActionsPtr(xkb.get(), key);
        const KeySym* symbols = XkbKeySymsPtr(xkb.get(), key);
        for (int i = 0; i < XkbKeyNumActions(xkb.get(), key); ++i) {
            if (!isEscape(actions[i].any)) continue;
            remember(
                RemovedEscapeAction::keyAction(device_, static_cast<unsigned>(key),
                                               static_cast<unsigned>(i), symbols[i], actions[i]),
                report);
            actions[i].any = noAction();
            changed = true;
        }
    }
    if (changed) sendKeyActions(display_, xkb.get());
    XSync(display_, False);
    return true;
}

void XkbEscapeActions::restore() {
    restoreKeyActions();
    restoreInterprets();
    XSync(display_, False);
    removed_.clear();
}

void XkbEscapeActions::restoreKeyActions() {
    if (!removedAny(RemovedEscapeAction::Place::Key)) return;
    Keyboard xkb = keyboardMap(display_, device_);
    if (!xkb) return;
    for (const auto& removed : removed_) {
        if (removed.place != RemovedEscapeAction::Place::Key) continue;
        const int key = static_cast<int>(removed.key);
        if (key < xkb->min_key_code || key > xkb->max_key_code) continue;
        if (!XkbKeyHasActions(xkb.get(), key)) continue;
        // The key may have fewer symbols now than when it was stripped. This bound check has to
        // come before the symbol and action lookups, which index by the recorded position.
        if (static_cast<int>(removed.index) >= XkbKeyNumActions(xkb.get(), key)) continue;
        if (XkbKeySymsPtr(xkb.get(), key)[removed.index] != removed.symbol) continue;
        XkbAction& action = XkbKeyActionsPtr(xkb.get(), key)[removed.index];
        // An action that something else has set here since is left alone.
        if (action.type == XkbSA_NoAction) action = removed.originalAction();
    }
    sendKeyActions(display_, xkb.get());
}

void XkbEscapeActions::restoreInterprets() {
    if (!removedAny(RemovedEscapeAction::Place::Interpretation)) return;
    Keyboard xkb = keyboardCompat(display_, device_);
    if (!xkb) return;
    for (const auto& removed : removed_) {
        if (removed.place != RemovedEscapeAction::Place::Interpretation) continue;
        if (removed.index >= xkb->compat->num_si) continue;
        XkbSymInterpretRec& interpret = xkb->compat->sym_interpret[removed.index];
        // The index alone does not prove it is the same entry, as the table may have been
        // rearranged, so the entry must match the recorded one and still have no action.
        if (interpret.act.type == XkbSA_NoAction && removed.sameInterpretation(interpret))
            interpret = removed.originalInterpretation();
    }
    XkbSetCompatMap(display_, XkbSymInterpMask, xkb.get(), True);
}

}  // namespace sonorvale::student
