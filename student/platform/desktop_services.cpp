/*
 * Hands files and folders to the desktop as file URLs: opening goes through Qt, selecting a file
 * goes over D-Bus to the file manager. `revealFile` returns as soon as its call is sent, and the
 * reply decides later whether the folder is opened instead.
 */
#include "student/platform/desktop_services.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

namespace {

// fromLocalFile takes the text as a path, so a name like "a#b" stays whole and "#b" does not
// become a fragment.
QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

}  // namespace

void LinuxDesktopServices::openFile(const std::filesystem::path& file) {
    QDesktopServices::openUrl(fileUrl(file));
}

void LinuxDesktopServices::openFolder(const std::filesystem::path& folder) {
    QDesktopServices::openUrl(fileUrl(folder));
}

void LinuxDesktopServices::revealFile(const std::filesystem::path& file) {
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                  QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QStringLiteral("org.freedesktop.FileManager1"),
                                                  QStringLiteral("ShowItems"));
    message << QStringList{fileUrl(file).toString()} << QString();
    // The file manager may first have to be started by the bus: never wait for it here.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder = file.parent_path()](QDBusPendingCallWatcher* call) {
                         // The watcher has no parent, so it must free itself; deleteLater leaves
                         // it valid for the error text below.
                         call->deleteLater();
                         if (!call->isError()) return;
                         qCInfo(lcScreens).noquote()
                             << "file manager cannot show items (" << call->error().message()
                             << "); opening the folder";
                         QDesktopServices::openUrl(fileUrl(folder));
                     });
}

}  // namespace sonorvale::student
