#include "student/platform/xkb_escape_actions.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sonorvale::student {
namespace {

constexpr unsigned mapParts = XkbKeySymsMask | XkbKeyTypesMask | XkbKeyActionsMask;

struct FreeKeyboard {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using Keyboard = std::unique_ptr<XkbDescRec, FreeKeyboard>;

Keyboard coreKeyboardMap(Display* display) {
    return Keyboard(XkbGetMap(display, mapParts, XkbUseCoreKbd));
}

Keyboard coreKeyboardCompat(Display* display) {
    Keyboard xkb(XkbAllocKeyboard());
    if (!xkb) return nullptr;
    xkb->device_spec = XkbUseCoreKbd;
    if (XkbGetCompatMap(display, XkbSymInterpMask, xkb.get()) != Success || !xkb->compat)
        return nullptr;
    return xkb;
}

bool isPrivateNamed(const XkbAnyAction& action, const char* name) {
    const std::size_t length = std::strlen(name);
    return std::memcmp(action.data, name, length) == 0 &&
           (length == XkbAnyActionDataSize || action.data[length] == 0);
}

bool sameInterpretation(const XkbSymInterpretRec& a, const XkbSymInterpretRec& b) {
    return a.sym == b.sym && a.flags == b.flags && a.match == b.match && a.mods == b.mods &&
           a.virtual_mod == b.virtual_mod;
}

void sendKeyActions(Display* display, XkbDescPtr xkb) {
    XkbMapChangesRec changes{};
    changes.changed = XkbKeyActionsMask;
    changes.first_key_act = xkb->min_key_code;
    changes.num_key_acts = static_cast<unsigned char>(xkb->max_key_code - xkb->min_key_code + 1);
    XkbChangeMap(display, xkb, &changes);
}

}  // namespace

XkbEscapeActions::XkbEscapeActions(Display* display) : display_(display) {}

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

bool XkbEscapeActions::strip(std::string& error) {
    // Interpretations first: with them gone the server recomputes the keys' actions, so the
    // keys left to edit one by one are those whose actions were given explicitly.
    return stripInterprets(error) && stripKeyActions(error);
}

bool XkbEscapeActions::stripInterprets(std::string& error) {
    Keyboard xkb = coreKeyboardCompat(display_);
    if (!xkb) {
        error = "the keyboard's symbol interpretations cannot be read";
        return false;
    }
    bool changed = false;
    for (std::size_t i = 0; i < xkb->compat->num_si; ++i) {
        XkbSymInterpretRec& interpret = xkb->compat->sym_interpret[i];
        if (!isEscape(interpret.act)) continue;
        const bool known = std::ranges::any_of(removedInterprets_, [&](const auto& removed) {
            return removed.index == i && sameInterpretation(removed.original, interpret);
        });
        if (!known) removedInterprets_.push_back({i, interpret});
        std::memset(&interpret.act, 0, sizeof interpret.act);
        interpret.act.type = XkbSA_NoAction;
        changed = true;
    }
    if (changed && !XkbSetCompatMap(display_, XkbSymInterpMask, xkb.get(), True)) {
        error = "the keyboard's symbol interpretations cannot be written";
        return false;
    }
    XSync(display_, False);
    return true;
}

bool XkbEscapeActions::stripKeyActions(std::string& error) {
    Keyboard xkb = coreKeyboardMap(display_);
    if (!xkb || !xkb->server || !xkb->map) {
        error = "the keyboard map cannot be read";
        return false;
    }
    bool changed = false;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
        if (!XkbKeyHasActions(xkb.get(), key)) continue;
        XkbAction* actions = XkbKeyActionsPtr(xkb.get(), key);
        for (int i = 0; i < XkbKeyNumActions(xkb.get(), key); ++i) {
            if (!isEscape(actions[i].any)) continue;
            removedKeyActions_.push_back({static_cast<KeyCode>(key), i, actions[i]});
            std::memset(&actions[i], 0, sizeof actions[i]);
            actions[i].type = XkbSA_NoAction;
            changed = true;
        }
    }
    if (changed) sendKeyActions(display_, xkb.get());
    XSync(display_, False);
    return true;
}

void XkbEscapeActions::restore() {
    if (!removedKeyActions_.empty()) {
        if (Keyboard xkb = coreKeyboardMap(display_); xkb && xkb->server && xkb->map) {
            for (const auto& removed : removedKeyActions_) {
                if (removed.key < xkb->min_key_code || removed.key > xkb->max_key_code) continue;
                if (!XkbKeyHasActions(xkb.get(), removed.key)) continue;
                if (removed.index >= XkbKeyNumActions(xkb.get(), removed.key)) continue;
                XkbAction& action = XkbKeyActionsPtr(xkb.get(), removed.key)[removed.index];
                if (action.type == XkbSA_NoAction) action = removed.original;
            }
            sendKeyActions(display_, xkb.get());
        }
    }
    if (!removedInterprets_.empty()) {
        if (Keyboard xkb = coreKeyboardCompat(display_)) {
            for (const auto& removed : removedInterprets_) {
                if (removed.index >= xkb->compat->num_si) continue;
                XkbSymInterpretRec& interpret = xkb->compat->sym_interpret[removed.index];
                if (interpret.act.type == XkbSA_NoAction &&
                    sameInterpretation(interpret, removed.original))
                    interpret = removed.original;
            }
            XkbSetCompatMap(display_, XkbSymInterpMask, xkb.get(), True);
        }
    }
    XSync(display_, False);
    removedKeyActions_.clear();
    removedInterprets_.clear();
}

}  // namespace sonorvale::student
