/*
 * Converts between Date and the Unix-based times of QDateTime and the system clock.
 */
#include "os/date.h"

#include <chrono>
#include <cmath>

namespace tolva {

Date Date::fromDateTime(const QDateTime& dateTime) {
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

Date Date::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

QDateTime Date::toDateTime() const {
    // Rounds to the nearest millisecond, since a plain cast would cut 1.9 down to 1.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(unixSeconds() * 1000.0)), Qt::UTC);
}

} // namespace tolva
