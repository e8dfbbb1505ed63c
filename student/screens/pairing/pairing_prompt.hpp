#pragma once
// The prompt a teacher's pairing request brings up: the pairing card in a window above the
// others in the top right corner of the primary screen, taking the keyboard so the student
// can type the projected code at once. It hands each code to the session and shows the
// answer. Main thread only.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "student/connection/pair_request_info.hpp"
#include "student/screens/cards/card_window.hpp"
#include "student/screens/pairing/pairing_model.hpp"
#include "student/screens/window/screen_area.hpp"

class QWidget;

namespace sonorvale::student {

class PairingCard;

class PairingPrompt {
  public:
    using Completion = std::function<void(PairOutcome)>;
    using Submit =
        std::function<void(const std::string& code, const std::string& name, Completion)>;

    static constexpr int screenInset = 16;

    explicit PairingPrompt(ScreenAreaProvider area = ScreenArea::primaryAvailable);
    ~PairingPrompt();

    // Shows the card for `request`, or leaves it as it is when this very request is already
    // on screen (what the student typed stays).
    void show(const PairRequestInfo& request, Submit submit, std::function<void()> onLater);
    // Hides the card and forgets the request (the session ended or was replaced).
    void close();
    bool visible() const;
    const std::optional<std::string>& pairId() const { return pairId_; }

    // The card's two states with a sample request, as "pairing_code_card.png" and
    // "pairing_code_card_error.png" in `dir`.
    static void snapshotForTest(const QString& dir);

    // Where the window goes in `area`: its right and top edges `screenInset` inside.
    static QPoint placement(const QRect& area, const QSize& window);

    PairingModel& model() { return model_; }
    QWidget* window() const { return window_.get(); }
    PairingCard* card() const { return card_; }

  private:
    std::unique_ptr<QWidget> makeWindow(bool translucent);
    void buildIfNeeded();
    void fitWindow();

    ScreenAreaProvider area_;
    PairingModel model_;
    CardWindow<QWidget> window_;
    PairingCard* card_ = nullptr;
    std::optional<std::string> pairId_;
    // Lets answers that arrive after the prompt is gone find that out.
    std::shared_ptr<PairingPrompt*> self_ = std::make_shared<PairingPrompt*>(this);
};

}  // namespace sonorvale::student
