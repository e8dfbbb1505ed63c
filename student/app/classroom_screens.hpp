#pragma once
// The screens the application's flows show the classroom on, handed to them so that tests
// drive the presentation state machine and the cards against fakes.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/support/main_queue.hpp"
#include "student/connection/pair_request_info.hpp"
#include "student/platform/desktop_services.hpp"
#include "student/screens/pairing/pairing_prompt.hpp"
#include "student/screens/presentation/presentation_screens.hpp"
#include "student/screens/profile/profile_dialog.hpp"

namespace sonorvale::student {

struct ClassroomScreens {
    std::unique_ptr<PresentationLock> lock;
    std::unique_ptr<Presenter> presenter;
    // A new display layer, for a screen that needs one of its own.
    std::function<std::shared_ptr<DisplayLayer>()> makeLayer;
    // The teacher's reminder, above everything, the lock included.
    std::function<void(const std::string& message)> showReminder;
    // A received reference picture in the viewer; false when the file is not a picture the
    // viewer can show.
    std::function<bool(const std::filesystem::path& file, const std::string& name)>
        showReferenceImage;
    // The card announcing a received class file.
    std::function<void(const std::filesystem::path& file, const std::string& name)> announceFile;
    // The pairing prompt for a teacher's request: shown, or left as it is when this request is
    // already on screen. `submit` hands a typed code to the session; `onLater` runs after the
    // student postponed the request.
    std::function<void(const PairRequestInfo& request, PairingPrompt::Submit submit,
                       std::function<void()> onLater)>
        showPairing;
    // Hides the prompt and forgets its request (the session ended or was replaced).
    std::function<void()> closePairing;
    // The trusted-teachers window; `onRemoved` runs after the student removed an entry.
    std::function<void(bool adminLocked, std::optional<std::string> currentKey,
                       std::function<void()> onRemoved)>
        showTrustedTeachers;
    // The seat-and-name dialog: the values typed on "保存", nullopt on "取消".
    std::function<std::optional<ProfileEntry>(const ProfileEntry& current)> editProfile;
    // Snapshot mode: every screen, with sample content, into PNG files in `folder`.
    std::function<void(const std::filesystem::path& folder)> writeSnapshots;

    // The real screens of an X11 desktop; files are opened and shown through `desktop`,
    // which outlives the screens.
    static ClassroomScreens linuxDesktop(MainQueue& mainQueue, DesktopServices& desktop);
};

}  // namespace sonorvale::student
