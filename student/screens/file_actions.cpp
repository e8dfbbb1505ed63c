/*
 * Builds the two file callbacks for the desktop: opening hands a local file URL to Qt's desktop
 * handler, while revealing calls `desktop`, captured by reference, which must therefore outlive
 * the returned FileActions.
 */
#include "student/screens/file_actions.hpp"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "student/platform/desktop_services.hpp"

namespace sonorvale::student {

FileActions FileActions::forDesktop(DesktopServices& desktop) {
    return {
        .open =
            [](const std::filesystem::path& file) {
                QDesktopServices::openUrl(
                    QUrl::fromLocalFile(QString::fromStdString(file.string())));
            },
        .reveal = [&desktop](const std::filesystem::path& file) { desktop.revealFile(file); },
    };
}

}  // namespace sonorvale::student
