#pragma once
// A compositor's promise to hand its own key bindings (Alt+Tab, Super, workspace keys) to one
// window of this program, and whether the compositor keeps it: a desktop may ask the person
// first, refuse, or take it back at any time.

#include <QWindow>
#include <functional>
#include <memory>

namespace sonorvale::student {

// Main thread only.
class ShortcutsInhibition {
  public:
    enum class State {
        // Asked for; the compositor has not answered yet.
        requested,
        // The compositor's bindings go to the window.
        active,
        // The compositor keeps its bindings (refused, or taken back).
        inactive,
    };

    virtual ~ShortcutsInhibition() = default;

    // Whether it is still the one for `window`'s surface (Qt makes a new surface when a
    // window is hidden and shown again).
    virtual bool covers(QWindow* window) const = 0;
    State state() const { return state_; }

    // Called after every change of state().
    std::function<void()> onChanged;

    // Makes the inhibition for a shown window; null where there is none to have.
    using Factory = std::function<std::unique_ptr<ShortcutsInhibition>(QWindow* window)>;

  protected:
    void change(State state) {
        if (state_ == state) return;
        state_ = state;
        if (onChanged) onChanged();
    }

  private:
    State state_ = State::requested;
};

}  // namespace sonorvale::student
