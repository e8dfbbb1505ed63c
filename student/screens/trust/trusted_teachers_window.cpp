/*
 * Owns the model and, from the first show() on, the window with its view. show() puts the caller's
 * values into the model and then reloads it, which redraws the view through onChanged. Removals
 * are confirmed in a modal message box unless the constructor was given another callback. The
 * snapshot function uses none of this state and builds its own model and view.
 */
#include "student/screens/trust/trusted_teachers_window.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include "core/protocol/teacher_signing_key.hpp"
#include "student/screens/trust/trusted_teachers_view.hpp"
#include "student/screens/window/snapshot.hpp"

namespace sonorvale::student {

TrustedTeachersWindow::TrustedTeachersWindow(std::filesystem::path store,
                                             TrustedTeachersModel::ConfirmRemoval confirm)
    : model_(std::move(store), std::move(confirm)) {}

// Defined here, where QWidget is a complete type, as the unique_ptr needs. Members go in reverse
// order, so the window and its view are destroyed before the model they refer to.
TrustedTeachersWindow::~TrustedTeachersWindow() = default;

bool TrustedTeachersWindow::askToRemove(const std::string& title, const std::string& warning) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("已信任的教师机"));
    box.setText(QString::fromStdString(title));
    if (!warning.empty()) box.setInformativeText(QString::fromStdString(warning));
    QPushButton* remove = box.addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter picks the cancel button, so a deletion takes a deliberate choice.
    box.setDefaultButton(cancel);
    box.exec();
    // Closing the box in another way than with the delete button counts as a refusal.
    return box.clickedButton() == remove;
}

void TrustedTeachersWindow::show(bool adminLocked, std::optional<std::string> currentKey,
                                 std::function<void()> onRemoved) {
    model_.adminLocked = adminLocked;
    model_.currentKey = std::move(currentKey);
    model_.onRemoved = std::move(onRemoved);
    // A rename left open when the window was last closed is dropped.
    model_.editingKey.reset();
    if (!window_) {
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle(QStringLiteral("已信任的教师机"));
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new TrustedTeachersView(model_, window_.get());
        layout->addWidget(view_);
        window_->resize(TrustedTeachersView::contentWidth, TrustedTeachersView::contentHeight);
        // Set before the reload() below, which depends on it to fill the view.
        model_.onChanged = [this] {
            view_->refresh();
        };
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            // Centres the window on the first show only; later shows do not move it. An area of
            // 1920 by 1040 at the origin has its centre at (959, 519), the 520 by 380 window at
            // (259, 189), so it goes to (700, 330).
            window_->move(area.center() - window_->rect().center());
        }
    }
    // Runs after the flag and the key are set, since the redraw it causes reads both.
    model_.reload();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TrustedTeachersWindow::snapshotForTest(const QString& path) {
    // Declared first and so destroyed last: the directory with the sample keys is removed once the
    // view and model are gone.
    QTemporaryDir scratch;
    const std::filesystem::path dir(scratch.path().toStdString());
    TrustedTeachersModel model(dir / "trusted-teachers.json", {});
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto sample = [&](const char* file, const char* name,
                            std::chrono::sys_seconds added) -> std::optional<TrustedTeacher> {
        auto key = TeacherKey::loadOrCreate(dir / file);
        if (!key) return std::nullopt;
        return TrustedTeacher{key->publicKeyBase64(), name, added};
    };
    for (auto entry : {sample("windows.der", "甲老师 Windows", now),
                       sample("mac.der", "甲老师 Mac", now - std::chrono::days(3))}) {
        // Filled directly, newest first as reload() would leave it. A sample whose key could not
        // be made is left out.
        if (entry) model.entries.push_back(*entry);
    }
    TrustedTeachersView view(model);
    view.resize(TrustedTeachersView::contentWidth, TrustedTeachersView::contentHeight);
    view.refresh();
    // Shown off screen, so the list area is given its real width as in the window.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // Lets pending layout and show events run before the picture is taken.
    QCoreApplication::processEvents();
    Snapshot::write(view, path);
}

}  // namespace sonorvale::student
