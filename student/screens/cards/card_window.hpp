#pragma once
// A card's window, built for the display as it is when the card is shown: see-through with a
// shadow where a compositor blends it with what lies behind, else opaque and cut to the
// card's rounded shape. A compositor that started or ended since the last build, at login
// for instance, makes a new window. Main thread only.

#include <functional>
#include <memory>

#include "student/screens/window/compositing.hpp"

namespace sonorvale::student {

// `make(true)` gives a see-through window, `make(false)` an opaque one.
template <class Window>
class CardWindow {
  public:
    using Make = std::function<std::unique_ptr<Window>(bool translucent)>;
    explicit CardWindow(Make make) : make_(std::move(make)) {}

    // True when a new window was built (its callbacks need wiring).
    bool buildForDisplay() {
        const bool compositor = Compositing::isActive();
        if (window_ && compositor == compositor_) return false;
        compositor_ = compositor;
        translucent_ = compositor;
        window_ = make_(translucent_);
        if (translucent_ && !Compositing::hasAlphaChannel(*window_)) {
            translucent_ = false;
            window_ = make_(false);
        }
        return true;
    }

    Window* get() const { return window_.get(); }
    bool translucent() const { return translucent_; }

  private:
    Make make_;
    std::unique_ptr<Window> window_;
    bool compositor_ = false;
    bool translucent_ = false;
};

}  // namespace sonorvale::student
