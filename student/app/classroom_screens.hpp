#pragma once
// The screens the application controller shows presentations on, handed to it so that tests
// drive the presentation state machine against fakes.

#include <functional>
#include <memory>

#include "core/support/main_queue.hpp"
#include "student/screens/presentation_screens.hpp"

namespace sonorvale::student {

struct ClassroomScreens {
    std::unique_ptr<PresentationLock> lock;
    std::unique_ptr<Presenter> presenter;
    // A new display layer, for a screen that needs one of its own.
    std::function<std::shared_ptr<DisplayLayer>()> makeLayer;

    // The real screens of an X11 desktop.
    static ClassroomScreens linuxDesktop(MainQueue& mainQueue);
};

}  // namespace sonorvale::student
