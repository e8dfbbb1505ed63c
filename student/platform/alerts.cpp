#include "student/platform/alerts.hpp"

#include <QMessageBox>

namespace sonorvale::student {

void QtAlerts::showModal(const std::string& message, const std::string& informativeText) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("澄岚课堂同屏学生端"));
    box.setText(QString::fromStdString(message));
    box.setInformativeText(QString::fromStdString(informativeText));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace sonorvale::student
