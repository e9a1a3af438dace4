/*
 * Pins down how conversations are sorted under date headings and when those headings must change.
 * Local clock times are turned into absolute instants, which go with a separate time zone into the
 * grouping object, so one instant can be labelled from another zone. Labels are checked at the
 * edges of the ranges, in zones with days that last 23 or 25 hours, lack a midnight or are missing
 * altogether. Sections come from the creation date, while the order of rows inside them is worked
 * out in a second step from the update date.
 */
#include "support/qt_printers.h"
#include "ui/sidebar/conversation_date_grouping.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// EXPECT is used because gtest's ASSERT macros need a function returning void; an invalid time is
// reported with its zone and the test goes on.
Date local(const char* zone, int y, int mo, int d, int h, int mi, int s = 0) {
    const QDateTime at(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(zone));
    EXPECT_TRUE(at.isValid()) << zone;
    return Date::fromDateTime(at);
}

// Sections depend on createdAt and row order on updatedAt, so the two are set apart. The title is
// read as Latin-1, so it must not hold UTF-8 sequences.
Conversation created(Date createdAt, Date updatedAt, const char* title) {
    Conversation conversation = Conversation::make(QString::fromLatin1(title), createdAt);
    conversation.updatedAt = updatedAt;
    return conversation;
}

// The zone is the one the grouping works in, which need not be the one that now and date were
// built in. The why text goes into the failure message.
struct LabelCase {
    const char* zone;
    Date now;
    Date date;
    QString label;
    const char* why;
};

TEST(ConversationDateGrouping, LabelsFollowTheLocalCalendar) {
    const Date berlinNow = local("Europe/Berlin", 2025, 3, 31, 12, 0);  // the day after the spring change
    const Date autumnNow = local("Europe/Berlin", 2025, 10, 27, 12, 0); // the day after the autumn change
    const Date santiagoNow = local("America/Santiago", 2024, 9, 9, 10, 0);
    const Date apiaNow = local("Pacific/Apia", 2011, 12, 31, 9, 0);
    // The bounds of the 7 and 30 day ranges sit at now's clock time, counted back in calendar
    // days, and include that instant. From 31 March 12:00 they are 24 March 12:00 and 1 March
    // 12:00; one second earlier falls into the next range. An exact 168 hours back from 12:00 CEST
    // is 11:00 CET on 24 March, an hour before the first bound. In autumn, 24.5 hours after
    // midnight on 26 October is 23:30 CET on the same date, so it is still yesterday.
    const LabelCase cases[] = {
        {"Europe/Berlin", berlinNow, local("Europe/Berlin", 2025, 3, 31, 0, 0, 30), QStringLiteral("Today"),
         "just after midnight"},
        {"Europe/Berlin", berlinNow.addingSeconds(-11 * 3600 - 58 * 60),
         local("Europe/Berlin", 2025, 3, 30, 23, 59), QStringLiteral("Yesterday"),
         "two minutes ago, but yesterday"},
        // The 23-hour day: it starts at 00:00 CET and ends 23 hours later.
        {"Europe/Berlin", berlinNow, local("Europe/Berlin", 2025, 3, 30, 0, 0), QStringLiteral("Yesterday"),
         "start of the short day"},
        {"Europe/Berlin", berlinNow, local("Europe/Berlin", 2025, 3, 29, 23, 59, 59),
         QStringLiteral("Last 7 Days"), "before it"},
        // Seven calendar days back keep the clock time: 12:00 CET, 7 × 24 + 1 hours ago.
        {"Europe/Berlin", berlinNow, local("Europe/Berlin", 2025, 3, 24, 12, 0),
         QStringLiteral("Last 7 Days"), "exactly 7 days"},
        {"Europe/Berlin", berlinNow, local("Europe/Berlin", 2025, 3, 24, 11, 59, 59),
         QStringLiteral("Last 30 Days"), "a second earlier"},
        {"Europe/Berlin", berlinNow, berlinNow.addingSeconds(-7 * 86400.0), QStringLiteral("Last 30 Days"),
         "that week was 167 hours long, so 168 hours lie outside"},
        {"Europe/Berlin", berlinNow, local("Europe/Berlin", 2025, 3, 1, 12, 0),
         QStringLiteral("Last 30 Days"), "exactly 30 days"},
        {"Europe/Berlin", berlinNow, local("Europe/Berlin", 2025, 3, 1, 11, 59, 59),
         QStringLiteral("March 2025"), "a second earlier"},
        // The 25-hour day.
        {"Europe/Berlin", autumnNow, local("Europe/Berlin", 2025, 10, 26, 0, 0).addingSeconds(24.5 * 3600),
         QStringLiteral("Yesterday"), "the 25th hour"},
        {"Europe/Berlin", autumnNow, local("Europe/Berlin", 2025, 10, 20, 12, 0),
         QStringLiteral("Last 7 Days"), "7 days, 169 h"},
        {"Europe/Berlin", autumnNow, local("Europe/Berlin", 2025, 10, 20, 11, 59, 59),
         QStringLiteral("Last 30 Days"), "before"},
        // Santiago's clocks went from 00:00 to 01:00 on 2024-09-08: a day without midnight.
        {"America/Santiago", santiagoNow, local("America/Santiago", 2024, 9, 8, 1, 0),
         QStringLiteral("Yesterday"), "first instant of a day that starts at 01:00"},
        {"America/Santiago", santiagoNow, local("America/Santiago", 2024, 9, 7, 23, 59, 59),
         QStringLiteral("Last 7 Days"), "before"},
        // Apia skipped 2011-12-30: the day before the 31st is the 29th.
        {"Pacific/Apia", apiaNow, local("Pacific/Apia", 2011, 12, 29, 20, 0), QStringLiteral("Yesterday"),
         "skipped day"},
        {"Pacific/Apia", apiaNow, local("Pacific/Apia", 2011, 12, 28, 23, 0), QStringLiteral("Last 7 Days"),
         "before it"},
        {"Europe/Berlin", berlinNow, berlinNow.addingSeconds(5 * 86400.0), QStringLiteral("Last 7 Days"),
         "a future date"},
        {"Europe/Berlin", berlinNow, local("Europe/Berlin", 2024, 12, 31, 23, 30),
         QStringLiteral("December 2024"), "month"},
        // The month is the local one: 23:30 on the 31st in Berlin is already January in UTC+14.
        {"Pacific/Kiritimati", berlinNow, local("Europe/Berlin", 2024, 12, 31, 23, 30),
         QStringLiteral("January 2025"), "zone"},
    };
    // Now and zone are fixed when a grouping is built, so each case gets its own. The English
    // locale is explicit to keep month names independent of the machine.
    for (const LabelCase& c : cases) {
        const ConversationDateGrouping grouping(c.now, QTimeZone(c.zone), QLocale(QLocale::English));
        EXPECT_EQ(grouping.groupLabel(c.date), c.label) << c.zone << ": " << c.why;
    }
}

TEST(ConversationDateGrouping, MonthLabelsFollowTheLocale) {
    const Date now = local("Europe/Paris", 2025, 6, 15, 12, 0);
    const ConversationDateGrouping french(now, QTimeZone("Europe/Paris"),
                                          QLocale(QLocale::French, QLocale::France));
    // Both dates lie more than 30 days before 15 June, so they reach the month label, where the
    // locale supplies the name, in lower case for French.
    EXPECT_EQ(french.groupLabel(local("Europe/Paris", 2025, 3, 10, 9, 0)), QStringLiteral("mars 2025"));
    EXPECT_EQ(french.groupLabel(local("Europe/Paris", 2025, 2, 1, 9, 0)),
              QStringLiteral("f\u00e9vrier 2025"));
}

TEST(ConversationDateGrouping, SectionsComeInOrderAndRowsByUpdate) {
    const char* zone = "Europe/Berlin";
    const Date now = local(zone, 2025, 6, 15, 12, 0);
    const QList<Conversation> list = {
        created(local(zone, 2025, 1, 20, 9, 0), local(zone, 2025, 1, 20, 9, 0), "January"),
        created(local(zone, 2025, 2, 10, 9, 0), now.addingSeconds(-60), "February, updated a minute ago"),
        created(local(zone, 2025, 6, 15, 8, 0), local(zone, 2025, 6, 15, 8, 0), "today, older update"),
        created(local(zone, 2025, 3, 2, 9, 0), local(zone, 2025, 3, 2, 9, 0), "March"),
        created(local(zone, 2025, 6, 15, 7, 0), local(zone, 2025, 6, 15, 9, 0), "today, newer update"),
        created(local(zone, 2025, 2, 11, 9, 0), local(zone, 2025, 2, 11, 9, 0), "February"),
        created(local(zone, 2025, 6, 15, 6, 0), local(zone, 2025, 6, 15, 8, 0), "today, same update"),
    };
    const ConversationDateGrouping grouping(now, QTimeZone(zone), QLocale(QLocale::English));
    const QList<ConversationSection> sections = grouping.groupedConversations(list);
    // Rows are indexes into list and stay in list order at this stage. Entry 1 was updated a
    // minute ago but created on 10 February, so it belongs under February.
    const QList<ConversationSection> expected = {
        {QStringLiteral("Today"), {2, 4, 6}},
        {QStringLiteral("March 2025"), {3}},
        {QStringLiteral("February 2025"), {1, 5}},
        {QStringLiteral("January 2025"), {0}},
    };
    EXPECT_EQ(sections, expected);
    // Latest update first; equal updates keep list order.
    EXPECT_EQ(ConversationDateGrouping::rowOrder(list, sections[0].rows), (QList<qsizetype>{4, 2, 6}));
    // A conversation made long ago but updated now stays in its month, at its top.
    EXPECT_EQ(ConversationDateGrouping::rowOrder(list, sections[2].rows), (QList<qsizetype>{1, 5}));

    // Each conversation in exactly one section; nothing for an empty list.
    qsizetype total = 0;
    for (const ConversationSection& section : sections) {
        EXPECT_FALSE(section.rows.isEmpty());
        total += section.rows.size();
    }
    EXPECT_EQ(total, list.size());
    EXPECT_TRUE(grouping.groupedConversations({}).isEmpty());
}

// The next day start is the first instant of the next local date, not an assumed 00:00. From 22:00
// all three answers are two hours away, although Santiago's clock then reads 01:00 and Apia's date
// has moved on by two.
TEST(ConversationDateGrouping, TheNextDayStartsAtLocalMidnight) {
    const ConversationDateGrouping berlin(local("Europe/Berlin", 2025, 3, 29, 22, 0),
                                          QTimeZone("Europe/Berlin"));
    EXPECT_EQ(berlin.nextDayStart(), local("Europe/Berlin", 2025, 3, 30, 0, 0));
    // Santiago's 2024-09-08 has no midnight: the day begins at 01:00.
    const ConversationDateGrouping santiago(local("America/Santiago", 2024, 9, 7, 22, 0),
                                            QTimeZone("America/Santiago"));
    EXPECT_EQ(santiago.nextDayStart(), local("America/Santiago", 2024, 9, 8, 1, 0));
    // Apia's next day after the 29th was the 31st.
    const ConversationDateGrouping apia(local("Pacific/Apia", 2011, 12, 29, 22, 0),
                                        QTimeZone("Pacific/Apia"));
    EXPECT_EQ(apia.nextDayStart(), local("Pacific/Apia", 2011, 12, 31, 0, 0));
}

} // namespace
} // namespace tolva
