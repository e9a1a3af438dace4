#include "ui/sidebar/conversation_date_grouping.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tolva {

namespace {

constexpr double kMsPerSecond = 1000.0;

double secondsOf(const QDateTime& dateTime) {
    return Date::fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / kMsPerSecond)
        .referenceSeconds();
}

// The first instant of `day`, or of the first later day that has one (a day a
// time zone skipped has none).
QDateTime startOf(QDate day, const QTimeZone& zone) {
    for (int tries = 0; tries < 3; ++tries, day = day.addDays(1)) {
        const QDateTime start = day.startOfDay(zone);
        if (start.isValid()) {
            return start;
        }
    }
    return day.startOfDay(zone);
}

QDateTime localTime(double referenceSeconds, const QTimeZone& zone) {
    const auto ms = static_cast<qint64>(
        std::floor(Date::fromReferenceSeconds(referenceSeconds).unixSeconds() * kMsPerSecond));
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

} // namespace

ConversationDateGrouping::ConversationDateGrouping(Date now, QTimeZone zone, QLocale locale)
    : zone_(std::move(zone)), locale_(std::move(locale)) {
    const double nowSeconds = now.referenceSeconds();
    const QDateTime local = localTime(nowSeconds, zone_);
    const QDateTime todayStart = startOf(local.date(), zone_);
    todayStart_ = secondsOf(todayStart);
    tomorrowStart_ = Date::fromReferenceSeconds(secondsOf(startOf(local.date().addDays(1), zone_)));
    // The local day that ended when today began, which is not always the date
    // before today's: a zone can skip a whole day.
    yesterdayStart_ = secondsOf(startOf(localTime(todayStart_ - 1, zone_).date(), zone_));
    // Calendar days keep the clock time, so across a daylight-saving change the
    // window is an hour longer or shorter than 7 × 24 hours. Only the whole
    // milliseconds of the shift go through QDateTime; now's fraction stays.
    const qint64 nowMs = local.toMSecsSinceEpoch();
    sevenDaysAgo_ =
        nowSeconds + static_cast<double>(local.addDays(-7).toMSecsSinceEpoch() - nowMs) / kMsPerSecond;
    thirtyDaysAgo_ =
        nowSeconds + static_cast<double>(local.addDays(-30).toMSecsSinceEpoch() - nowMs) / kMsPerSecond;
}

qsizetype ConversationDateGrouping::monthOf(double seconds) const {
    if (lastMonth_ >= 0 && seconds >= months_.at(lastMonth_).start && seconds < months_.at(lastMonth_).end) {
        return lastMonth_;
    }
    for (qsizetype i = 0; i < months_.size(); ++i) {
        if (seconds >= months_.at(i).start && seconds < months_.at(i).end) {
            return lastMonth_ = i;
        }
    }
    const QDate day = localTime(seconds, zone_).date();
    if (!day.isValid()) {
        // A date without a place in time (not finite) gets a section of its own.
        const auto nowhere =
            std::find_if(months_.cbegin(), months_.cend(), [](const Month& m) { return m.label.isEmpty(); });
        if (nowhere != months_.cend()) {
            return nowhere - months_.cbegin();
        }
        months_.append(Month{.start = 0, .end = 0, .label = QString()});
        return months_.size() - 1;
    }
    const QDate first(day.year(), day.month(), 1);
    months_.append(Month{
        .start = secondsOf(startOf(first, zone_)),
        .end = secondsOf(startOf(first.addMonths(1), zone_)),
        .label = locale_.toString(first, QStringLiteral("MMMM yyyy")),
    });
    return lastMonth_ = months_.size() - 1;
}

qsizetype ConversationDateGrouping::sectionOf(double seconds) const {
    if (seconds >= todayStart_ && seconds < tomorrowStart_.referenceSeconds()) {
        return 0;
    }
    if (seconds >= yesterdayStart_ && seconds < todayStart_) {
        return 1;
    }
    // Both boundaries belong to the newer window; a date after today lands here too.
    if (seconds >= sevenDaysAgo_) {
        return 2;
    }
    if (seconds >= thirtyDaysAgo_) {
        return 3;
    }
    return kFixedSections + monthOf(seconds);
}

QString ConversationDateGrouping::groupLabel(Date date) const {
    static const QString* const fixed[kFixedSections] = {&kToday, &kYesterday, &kLast7Days, &kLast30Days};
    const qsizetype section = sectionOf(date.referenceSeconds());
    return section < kFixedSections ? *fixed[section] : months_.at(section - kFixedSections).label;
}

QList<ConversationSection>
ConversationDateGrouping::groupedBy(qsizetype count, const std::function<double(qsizetype)>& created) const {
    QList<QList<qsizetype>> partitions(kFixedSections);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype section = sectionOf(created(i));
        if (section >= partitions.size()) {
            partitions.resize(section + 1);
        }
        partitions[section].append(i);
    }
    QList<ConversationSection> result;
    for (qsizetype section = 0; section < partitions.size(); ++section) {
        if (!partitions.at(section).isEmpty()) {
            result.append({groupLabel(Date::fromReferenceSeconds(created(partitions.at(section).front()))),
                           std::move(partitions[section])});
        }
    }
    // A month's place comes from the creation date of its first conversation in list order.
    const auto months = std::find_if(result.begin(), result.end(), [](const ConversationSection& s) {
        return s.label != kToday && s.label != kYesterday && s.label != kLast7Days && s.label != kLast30Days;
    });
    // A date that is not a number sorts last rather than breaking the order.
    const auto key = [&created](const ConversationSection& s) {
        const double seconds = created(s.rows.front());
        return std::isnan(seconds) ? -std::numeric_limits<double>::infinity() : seconds;
    };
    std::stable_sort(
        months, result.end(),
        [&key](const ConversationSection& a, const ConversationSection& b) { return key(a) > key(b); });
    return result;
}

QList<qsizetype> ConversationDateGrouping::orderedBy(QList<qsizetype> rows,
                                                     const std::function<double(qsizetype)>& updated) {
    // Sorted on copies of the keys: the conversations themselves may be large
    // and far apart in memory.
    std::vector<std::pair<double, qsizetype>> keyed;
    keyed.reserve(rows.size());
    for (const qsizetype row : rows) {
        keyed.emplace_back(updated(row), row);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i] = keyed[static_cast<std::size_t>(i)].second;
    }
    return rows;
}

} // namespace tolva
