#pragma once
// A D-Bus daemon of the test's own, and named connections to it that end with it, so that
// stand-ins for desktop services never meet the real session or system bus. Header only:
// the support library itself does not link Qt.

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/background_process.hpp"

namespace sonorvale::testing {

class PrivateSessionBus {
  public:
    PrivateSessionBus()
        : daemon_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address"}) {
        if (auto line = daemon_.waitForLine("unix:", std::chrono::seconds(10))) {
            address_ = QString::fromStdString(*line).trimmed();
        }
    }
    ~PrivateSessionBus() {
        for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start; its output says why.
    const QString& address() const { return address_; }
    std::string output() { return daemon_.output(); }

    // A connection of its own under `name`: a service and its client on two of them talk
    // through the daemon, as separate programs do.
    QDBusConnection connect(const QString& name) {
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    BackgroundProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

}  // namespace sonorvale::testing
