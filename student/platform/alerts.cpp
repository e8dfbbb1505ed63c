/*
 * Shows the student modal Qt message boxes that stay on top of other windows. The two plain alerts
 * share one helper and differ in their icon; ask() builds its own box, because it needs the
 * caller's buttons and must report which was clicked. exec() blocks the caller until the box
 * closes.
 */
#include "student/platform/alerts.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace sonorvale::student {

namespace {

void showAlert(QMessageBox::Icon icon, const std::string& message,
               const std::string& informativeText) {
    QMessageBox box;
    box.setIcon(icon);
    box.setWindowTitle(QStringLiteral("澄岚课堂同屏学生端"));
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(informativeText));
    box.setStandardButtons(QMessageBox::Ok);
    // Set before exec(), since changing a window flag hides a widget already shown.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace

void QtAlerts::showModal(const std::string& message, const std::string& informativeText) {
    showAlert(QMessageBox::Warning, message, informativeText);
}

void QtAlerts::showInformation(const std::string& message, const std::string& informativeText) {
    showAlert(QMessageBox::Information, message, informativeText);
}

std::size_t QtAlerts::ask(const std::string& message, const std::string& informativeText,
                          const std::vector<std::string>& buttons) {
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("澄岚课堂同屏学生端"));
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(informativeText));
    std::vector<QAbstractButton*> added;
    for (const auto& title : buttons) {
        added.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    }
    // The cast holds because addButton() with a text returns a QPushButton.
    if (!added.empty()) box.setDefaultButton(static_cast<QPushButton*>(added.front()));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    // Buttons were added in the order of `buttons`, so the position is the answer.
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) return i;
    }
    // With three buttons this gives 2; with none, size() - 1 would wrap round, so 0 is returned.
    return buttons.empty() ? 0 : buttons.size() - 1;  // closed: the last choice, "later"
}

}  // namespace sonorvale::student
