#pragma once

#include <QDateTime>
#include <compare>

namespace tolva {

// An instant kept as seconds since 2001-01-01 00:00:00 UTC with full double
// precision; QDateTime only holds milliseconds, which would change stored dates.
class Date {
public:
    // Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
    static constexpr double kReferenceDateUnixSeconds = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromReferenceSeconds(double seconds) { return Date(seconds); }
    static constexpr Date fromUnixSeconds(double seconds) {
        return Date(seconds - kReferenceDateUnixSeconds);
    }
    static Date fromDateTime(const QDateTime& dateTime);
    // The system clock; code that must run in virtual time asks a Clock instead.
    static Date now();

    constexpr double referenceSeconds() const { return seconds_; }
    constexpr double unixSeconds() const { return seconds_ + kReferenceDateUnixSeconds; }
    QDateTime toDateTime() const;

    constexpr Date addingSeconds(double seconds) const { return Date(seconds_ + seconds); }
    constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }

    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

} // namespace tolva
