#pragma once
// What the reminder card shows: the text, the remaining share of its time and the whole
// seconds left (rounded up).

#include <QString>

namespace sonorvale::student {

struct ReminderModel {
    QString message;
    double fraction = 1.0;
    int secondsLeft = 3;
};

}  // namespace sonorvale::student
