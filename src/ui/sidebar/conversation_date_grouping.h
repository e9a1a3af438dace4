#pragma once

#include "core/conversation.h"
#include "os/date.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <functional>

namespace tolva {

// One date section of the sidebar: its label and the positions, in the
// conversation list, of the conversations created in it (list order).
struct ConversationSection {
    QString label;
    QList<qsizetype> rows;

    bool operator==(const ConversationSection&) const = default;
};

// Sorts conversations into the sidebar's date sections by when they were
// created, in the user's calendar: "Today" and "Yesterday" follow the local
// days, "Last 7 Days" and "Last 30 Days" reach back from the current moment by
// calendar days (keeping the clock time across a daylight-saving change), and
// older ones fall into one section per month ("MMMM yyyy" in the locale).
// The day boundaries are worked out once for a given "now", so grouping a long
// list costs a comparison per conversation, not a time-zone conversion.
class ConversationDateGrouping {
public:
    static inline const QString kToday = QStringLiteral("Today");
    static inline const QString kYesterday = QStringLiteral("Yesterday");
    static inline const QString kLast7Days = QStringLiteral("Last 7 Days");
    static inline const QString kLast30Days = QStringLiteral("Last 30 Days");

    ConversationDateGrouping(Date now, QTimeZone zone = QTimeZone::systemTimeZone(),
                             QLocale locale = QLocale());

    QString groupLabel(Date date) const;

    // The fixed sections first, in their order, then the months, latest first;
    // no section is empty. `Dated` is anything with the createdAt and updatedAt
    // of a Conversation: the conversations themselves, or just those fields.
    template<typename Dated = Conversation>
    QList<ConversationSection> groupedConversations(const QList<Dated>& conversations) const {
        return groupedBy(conversations.size(), [&conversations](qsizetype i) {
            return conversations.at(i).createdAt.referenceSeconds();
        });
    }

    // The rows of one section, latest update first; equal updates keep list order.
    template<typename Dated = Conversation>
    static QList<qsizetype> rowOrder(const QList<Dated>& conversations, QList<qsizetype> rows) {
        return orderedBy(std::move(rows), [&conversations](qsizetype i) {
            return conversations.at(i).updatedAt.referenceSeconds();
        });
    }

    // The first instant of the local day after the one holding `now`: when the
    // sections must be worked out again.
    Date nextDayStart() const { return tomorrowStart_; }

private:
    // The same over the conversations' dates in seconds, the i-th one's by `created(i)`.
    QList<ConversationSection> groupedBy(qsizetype count,
                                         const std::function<double(qsizetype)>& created) const;
    static QList<qsizetype> orderedBy(QList<qsizetype> rows, const std::function<double(qsizetype)>& updated);

    struct Month {
        double start;
        double end;
        QString label;
    };
    static constexpr qsizetype kFixedSections = 4;
    // 0 to 3 for the fixed sections, then kFixedSections + the month's place in months_.
    qsizetype sectionOf(double seconds) const;
    qsizetype monthOf(double seconds) const;

    QTimeZone zone_;
    QLocale locale_;
    double todayStart_;
    Date tomorrowStart_;
    double yesterdayStart_;
    double sevenDaysAgo_;
    double thirtyDaysAgo_;
    // Months met so far; a list spans few of them.
    mutable QList<Month> months_;
    // Neighbouring conversations mostly share a month.
    mutable qsizetype lastMonth_ = -1;
};

} // namespace tolva
