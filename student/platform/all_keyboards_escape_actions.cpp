/*
 * Keeps one XkbEscapeActions per X device id and applies strip, adopt and restore across them.
 * watch() comes first: it finds the event numbers by which concerns() picks out relevant events.
 * strip() lists the enabled keyboards afresh at each call, so calling it again after such an event
 * also covers new ones.
 */
#include "student/platform/all_keyboards_escape_actions.hpp"

#include <X11/extensions/XInput2.h>

#include <memory>
#include <vector>

namespace sonorvale::student {
namespace {

// Passed both as the bits to change and as their values, which turns these three on and leaves
// other selections alone.
constexpr unsigned watchedMapChanges =
    XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbCompatMapNotifyMask;

// XIQueryDevice returns one allocation for the whole list, freed by a single call.
struct FreeDevices {
    void operator()(XIDeviceInfo* devices) const { XIFreeDeviceInfo(devices); }
};

bool hasKeys(const XIDeviceInfo& device) {
    for (int i = 0; i < device.num_classes; ++i)
        if (device.classes[i]->type == XIKeyClass) return true;
    return false;
}

// The enabled devices with keys: master keyboards, attached and floating keyboards, and
// pointing devices that have keys too (the server handles their keys like a keyboard's).
std::vector<unsigned> enabledKeyboards(Display* display) {
    int count = 0;
    std::unique_ptr<XIDeviceInfo, FreeDevices> devices(
        XIQueryDevice(display, XIAllDevices, &count));
    std::vector<unsigned> keyboards;
    // The list is null when the query fails; the result is then empty.
    for (int i = 0; devices && i < count; ++i) {
        const XIDeviceInfo& device = devices.get()[i];
        if (device.enabled && hasKeys(device))
            keyboards.push_back(static_cast<unsigned>(device.deviceid));
    }
    return keyboards;
}

}  // namespace

AllKeyboardsEscapeActions::AllKeyboardsEscapeActions(Display* display) : display_(display) {}

bool AllKeyboardsEscapeActions::watch(std::string& error) {
    int xkbOpcode = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &xkbOpcode, &xkbEventBase_, &xkbError, &major, &minor)) {
        error = "the X server has no keyboard extension";
        return false;
    }
    int inputEvent = 0, inputError = 0;
    // XkbQueryExtension has written its own version into these, so they are set again to ask for
    // XInput 2.0.
    major = 2;
    minor = 0;
    if (!XQueryExtension(display_, "XInputExtension", &inputOpcode_, &inputEvent, &inputError) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
        error = "the X server has no XInput 2 extension";
        return false;
    }
    // Hierarchy events can be selected only for XIAllDevices, not for a single device.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_HierarchyChanged);
    XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    // Waits until the server has handled the selection, so hierarchy changes after the return are
    // reported.
    XSync(display_, False);
    return true;
}

// All Xkb events share one type number, so the first test takes any of them. XInput events come as
// GenericEvent and are told apart by opcode and evtype.
bool AllKeyboardsEscapeActions::concerns(const XEvent& event) const {
    if (event.type == xkbEventBase_) return true;
    return event.type == GenericEvent && event.xcookie.extension == inputOpcode_ &&
           event.xcookie.evtype == XI_HierarchyChanged;
}

// Builds a missing entry in place inside the map. Entries are not erased, so restore() also
// reaches devices that have since been disabled.
XkbEscapeActions& AllKeyboardsEscapeActions::device(unsigned id) {
    auto found = devices_.find(id);
    if (found == devices_.end())
        found = devices_
                    .emplace(std::piecewise_construct, std::forward_as_tuple(id),
                             std::forward_as_tuple(display_, id))
                    .first;
    return found->second;
}

// Goes on past a failing device and joins the messages, as in "a; b". `error` is left untouched on
// success.
bool AllKeyboardsEscapeActions::strip(const XkbEscapeActions::Report& report, std::string& error) {
    std::string failures;
    for (unsigned id : enabledKeyboards(display_)) {
        // Asking again for a device already watched changes nothing; a device id can also
        // have been given to a new keyboard since.
        XkbSelectEvents(display_, id, watchedMapChanges, watchedMapChanges);
        std::string deviceError;
        if (!device(id).strip(report, deviceError))
            failures += (failures.empty() ? "" : "; ") + deviceError;
    }
    if (failures.empty()) return true;
    error = failures;
    return false;
}

// Creates the entry when strip() has not met this device, so restore() will include it.
void AllKeyboardsEscapeActions::adopt(const RemovedEscapeAction& removed) {
    device(removed.device).adopt(removed);
}

void AllKeyboardsEscapeActions::restore() {
    for (auto& [id, escapes] : devices_) escapes.restore();
}

}  // namespace sonorvale::student
