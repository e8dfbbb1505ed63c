#pragma once
// The program's logging categories, one per module. Their lines reach the journal through
// standard error (the session manager or systemd keeps what autostarted programs print);
// `QT_LOGGING_RULES="sonorvale.*.debug=true"` turns on the detail.

#include <QLoggingCategory>

namespace sonorvale::student {

Q_DECLARE_LOGGING_CATEGORY(lcConnection)
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
Q_DECLARE_LOGGING_CATEGORY(lcVideo)
Q_DECLARE_LOGGING_CATEGORY(lcScreens)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
Q_DECLARE_LOGGING_CATEGORY(lcPower)

// Routes the core's diagnostics into these categories, prefixes every line with its category
// unless the user chose a message pattern of their own, and writes every message as one line
// without control characters or reading-order overrides.
void installLogging();

}  // namespace sonorvale::student
