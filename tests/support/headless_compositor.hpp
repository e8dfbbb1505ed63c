#pragma once
// A headless Wayland compositor of the test process's own (sway, KWin, GNOME's mutter or
// Weston), on a
// private runtime folder, so that Wayland tests never talk to a desktop session.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonorvale::testing {

class HeadlessCompositor {
  public:
    enum class Kind { sway, kwin, mutter, weston };
    static std::optional<Kind> kindNamed(std::string_view name);
    static std::string_view nameOf(Kind kind);

    // Starts `kind` with two 1280×720 outputs (Weston: one) in `folder`, which becomes its
    // XDG_RUNTIME_DIR (mode 0700). `swayConfig` is sway's configuration file's text.
    HeadlessCompositor(Kind kind, const std::filesystem::path& folder,
                       const std::string& swayConfig = {});
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    bool available() const { return !socket_.empty(); }
    // Why it did not come up.
    const std::string& problem() const { return problem_; }
    Kind kind() const { return kind_; }
    // The WAYLAND_DISPLAY value and the runtime folder it lives in.
    const std::string& socket() const { return socket_; }
    const std::filesystem::path& runtimeFolder() const { return folder_; }
    bool running();
    // The process group of the compositor and what it started (XWayland), or -1 when it did
    // not start: for ending them where this object's destructor cannot run.
    pid_t processGroup() const { return pid_; }

    // Points the Qt application about to be made at this compositor, as a Wayland session
    // without X and without a usable session bus.
    void useForQt() const;
    // The environment for a program started as a client of this compositor (a shell prefix).
    std::string clientEnvironment() const;
    // sway only: swaymsg with `arguments` on this compositor's IPC socket; its output.
    std::string swaymsg(const std::string& arguments) const;
    // sway only: the DISPLAY of its XWayland server (started at the first X client); empty
    // when sway runs without one.
    std::string xwaylandDisplay() const;

  private:
    Kind kind_;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string socket_;
    std::string problem_;
};

}  // namespace sonorvale::testing
