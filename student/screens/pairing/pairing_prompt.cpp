/*
 * Runs one pairing card window from request to answer. show() has the window built, ties the
 * model's callbacks to the caller's functions, resets the model and then places and focuses the
 * window. A submitted code goes from the model to the caller's Submit, and the outcome comes back
 * through a completion that closes the prompt when the model says so. These callbacks reach the
 * prompt only through a weak reference to self_, so an answer arriving after its destruction is
 * dropped.
 */
#include "student/screens/pairing/pairing_prompt.hpp"

#include <QLineEdit>
#include <QPainterPath>
#include <QRegion>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include "core/protocol/teacher_signing_key.hpp"
#include "student/screens/pairing/pairing_card.hpp"
#include "student/screens/window/snapshot.hpp"
#include "student/screens/window/x11_window_hints.hpp"

namespace sonorvale::student {

PairingPrompt::PairingPrompt(ScreenAreaProvider area)
    : area_(std::move(area)),
      window_([this](bool translucent) { return makeWindow(translucent); }) {}

PairingPrompt::~PairingPrompt() = default;

// Uses x() + width() because QRect::right() lies one pixel further in. A 400 pixel wide window in
// a 1920 pixel wide area at the origin goes to x = 1920 - 16 - 400 = 1504, y = 16.
QPoint PairingPrompt::placement(const QRect& area, const QSize& window) {
    return {area.x() + area.width() - screenInset - window.width(), area.y() + screenInset};
}

std::unique_ptr<QWidget> PairingPrompt::makeWindow(bool translucent) {
    // Above the other windows and placed by the program, like the classroom's other cards;
    // it takes the keyboard itself, so it does not depend on a window manager for that.
    auto window =
        std::make_unique<QWidget>(nullptr, Qt::Window | Qt::X11BypassWindowManagerHint |
                                               Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    window->setWindowTitle(QStringLiteral("教师机请求配对"));
    X11WindowHints::keepOffTaskbar(*window);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window owns the card as its child, so card_ is only a borrowed pointer that ends with
    // the window.
    layout->addWidget(new PairingCard(model_, translucent, window.get()));
    return window;
}

void PairingPrompt::buildIfNeeded() {
    // On false, card_ and onChanged stay as they were set for the window already there; a new
    // window needs both again.
    if (!window_.buildForDisplay()) return;
    card_ = window()->findChild<PairingCard*>();
    model_.onChanged = [this] {
        card_->refresh();
        fitWindow();
    };
}

void PairingPrompt::fitWindow() {
    const int height = card_->fittingHeight();
    card_->setFixedHeight(height);
    window()->setFixedSize(card_->width(), height);
    // Without translucency the corners outside the rounded card would show as opaque pixels, so
    // the window itself is cut to the card's outline.
    if (!window_.translucent()) {
        QPainterPath shape;
        shape.addRoundedRect(card_->cardRect(), PairingCard::cornerRadius,
                             PairingCard::cornerRadius);
        window()->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

void PairingPrompt::show(const PairRequestInfo& request, Submit submit,
                         std::function<void()> onLater) {
    // The return comes before the callbacks are replaced, so the first call's submit and onLater
    // stay in force. After close() pairId_ is empty, and the same request is shown afresh.
    if (pairId_ == request.pairId && visible()) return;
    buildIfNeeded();
    pairId_ = request.pairId;
    model_.onSubmit = [self = std::weak_ptr(self_), submit = std::move(submit)](
                          const std::string& code, const std::string& name) {
        auto alive = self.lock();
        if (!alive) return;
        PairingPrompt& prompt = **alive;
        // Has to precede submit(): a completion called from inside it would otherwise be followed
        // by busy turning true again, after the answer.
        prompt.model_.busy = true;
        if (prompt.model_.onChanged) prompt.model_.onChanged();
        submit(code, name, [self](PairOutcome outcome) {
            auto still = self.lock();
            if (!still) return;
            PairingPrompt& answered = **still;
            if (answered.model_.apply(outcome)) answered.close();
        });
    };
    // close() runs first, so the caller's handler already finds visible() false and pairId()
    // empty.
    model_.onLater = [self = std::weak_ptr(self_), onLater = std::move(onLater)] {
        if (auto alive = self.lock()) (*alive)->close();
        if (onLater) onLater();
    };
    // Comes before the move, since placement() needs the final window size and a change reported
    // by the model refits the window through onChanged.
    model_.reset(request);
    window()->move(placement(area_().value_or(ScreenArea::fallback), window()->size()));
    window()->show();
    window()->raise();
    // Key presses reach the code field only once its window is active, hence activation as well as
    // focus.
    window()->activateWindow();
    card_->codeField()->setFocus(Qt::ActiveWindowFocusReason);
}

// Does nothing to the window when none was built yet; otherwise hides it and keeps it for the next
// show().
void PairingPrompt::close() {
    if (window()) window()->hide();
    pairId_.reset();
}

bool PairingPrompt::visible() const {
    return window() && window()->isVisible();
}

void PairingPrompt::snapshotForTest(const QString& dir) {
    PairRequestInfo sample;
    sample.pairId = "snapshot";
    sample.host = "192.168.10.23";
    sample.teacherName = "甲老师的MacBook Pro";
    // A fresh key, so the identification code looks like a real one.
    QTemporaryDir scratch;
    // The key file lies in the scratch directory, which is deleted with its contents on return. If
    // no key can be made, the sample goes on without one.
    if (auto key = TeacherKey::loadOrCreate(std::filesystem::path(scratch.path().toStdString()) /
                                            "sample-key.der")) {
        sample.teacherKey = key->publicKeyBase64();
    }
    sample.expiresAt = std::chrono::steady_clock::now() + std::chrono::seconds(300);

    PairingModel model;
    model.reset(sample);
    // Set directly on a model that has no onChanged handler, so each state needs its own refresh()
    // before it is written.
    model.code = "4825";
    PairingCard card(model, false);
    card.refresh();
    card.codeField()->setFocus();
    Snapshot::write(card, dir + QStringLiteral("/pairing_code_card.png"));
    model.code = "482519";
    model.error = "验证码不正确，还可以再试 4 次。";
    card.refresh();
    Snapshot::write(card, dir + QStringLiteral("/pairing_code_card_error.png"));
}

}  // namespace sonorvale::student
