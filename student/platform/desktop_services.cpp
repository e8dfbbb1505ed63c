#include "student/platform/desktop_services.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace sonorvale::student {

void LinuxDesktopServices::openFolder(const std::filesystem::path& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void LinuxDesktopServices::revealFile(const std::filesystem::path& file) {
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                  QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QStringLiteral("org.freedesktop.FileManager1"),
                                                  QStringLiteral("ShowItems"));
    QString uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    message << QStringList{uri} << QString();
    QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage) openFolder(file.parent_path());
}

}  // namespace sonorvale::student
