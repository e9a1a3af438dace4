// The tool timeline's tables and its entries' open states.

#include "support/event_wait.h"
#include "support/temporary_home.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/tool_timeline.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using Status = ToolCallStatus::ToolRunStatus;
using Entry = ToolTimelineEntry;

// A fixed start makes durations exact, whatever the time of the run.
const Date kStart = Date::fromReferenceSeconds(700000000);

// Gives the text that prettyArgs must match character by character: jq prints the JSON indented
// with sorted keys, and the break it ends its output with is cut off. The tests using it need jq
// on the path; otherwise the wait fails and is reported.
QString jqSorted(const QString& json) {
    QProcess jq;
    jq.start(u"jq"_s, {u"-S"_s, u"."_s});
    jq.write(json.toUtf8());
    // jq reads until its input ends, so without closing the channel it would keep waiting and the
    // wait below would run out.
    jq.closeWriteChannel();
    EXPECT_TRUE(jq.waitForFinished(test::hangBoundMs()));
    return QString::fromUtf8(jq.readAllStandardOutput()).chopped(1);
}

// Makes a call with no start, end or result, so an entry for it has neither a duration nor a
// result button until a test sets them.
ToolCallStatus call(const QString& id, Status status, const QString& arguments = {}) {
    ToolCallStatus made;
    made.id = id;
    made.name = u"read_file"_s;
    made.arguments = arguments;
    made.status = status;
    return made;
}

TEST(ToolTimeline, SymbolsNamesAndDurations) {
    const std::pair<const char*, const char*> icons[] = {
        {"git_commit", "arrow.triangle.branch"},
        {"write_file", "doc.text"},
        {"run_tests", "terminal"},
        {"bonjour_discover", "gearshape"},
        {"Web_Search", "magnifyingglass"},
        {"docker_ps", "shippingbox"},
        {"mkdir", "folder.badge.plus"},
        {"edit", "pencil"},
        {"remove_item", "trash"},
    };
    for (const auto& [name, icon] : icons) {
        EXPECT_EQ(Entry::toolIcon(QString::fromLatin1(name)), QLatin1String(icon)) << name;
    }
    EXPECT_EQ(Entry::displayName(u"read_file"_s), u"Read File"_s);
    // Only the first letter of each part is raised; capitals further in stay as they are. Empty
    // parts, as between the two underscores of "a__b", add no extra space.
    EXPECT_EQ(Entry::displayName(u"run_XcodeBuild"_s), u"Run XcodeBuild"_s);
    EXPECT_EQ(Entry::displayName(u"a__b"_s), u"A B"_s);

    // Negative and very short times give no text. The unit is chosen before rounding, so 59.96
    // stays in seconds as "60.0s". From a minute on, the total is rounded before it is split:
    // 119.6 becomes 120 and reads "2m 0s", not "1m 60s". Hours are not split off, so 3599.5 gives
    // "60m 0s".
    const std::pair<std::optional<double>, std::optional<QString>> durations[] = {
        {std::nullopt, std::nullopt}, {0.05, std::nullopt},  {-3.0, std::nullopt},
        {0.2344, u"234ms"_s},         {0.5, u"500ms"_s},     {12.34, u"12.3s"_s},
        {59.96, u"60.0s"_s},          {60.0, u"1m 0s"_s},    {125.2, u"2m 5s"_s},
        {119.6, u"2m 0s"_s},          {3599.5, u"60m 0s"_s},
    };
    for (const auto& [seconds, text] : durations) {
        ToolCallStatus timed = call(u"t"_s, Status::completed);
        if (seconds) {
            timed.startTime = kStart;
            timed.endTime = kStart.addingSeconds(*seconds);
        }
        EXPECT_EQ(Entry::formattedDuration(timed, kStart), text) << seconds.value_or(-1);
    }
    ToolCallStatus running = call(u"r"_s, Status::running);
    running.startTime = kStart;
    // A call without an end is measured up to the time passed in, here three seconds after its
    // start.
    EXPECT_EQ(Entry::formattedDuration(running, kStart.addingSeconds(3)), u"3.0s"_s) << "running: up to now";
}

TEST(ToolTimeline, ArgumentSummariesAndSortedPrettyArguments) {
    // One character over the limit of 60: the summary keeps 57 and adds three dots, which makes 60
    // again. Exactly 60 characters stay whole.
    const QString sixtyOne(61, u'a');
    // A command is cut at 80 characters without dots, unlike raw text. A key whose value is not a
    // string is passed over, so "path":3 gives way to the query. JSON that is not an object is
    // shown as it came.
    const std::pair<QString, QString> summaries[] = {
        {QString(), QString()},
        {uR"({"path":"/Users/a/project/src/main.c","command":"ls"})"_s, u"/Users/a/project/src/main.c"_s},
        {uR"({"command":")"_s + QString(90, u'c') + u"\"}"_s, QString(80, u'c')},
        {uR"({"query":"needle","path":3})"_s, u"needle"_s},
        {sixtyOne, QString(57, u'a') + u"..."_s},
        {QString(60, u'b'), QString(60, u'b')},
        {u"[1,2]"_s, u"[1,2]"_s},
    };
    for (const auto& [arguments, summary] : summaries) {
        EXPECT_EQ(Entry::argsSummary(arguments), summary) << arguments.toStdString();
    }
    // Mixes what a JSON writer can get wrong: keys out of order at two depths, empty containers,
    // an escaped quote, a non-ASCII letter, a control character and a large exponent.
    const QString nested =
        uR"({"z":1,"a":{"y":[true,null,{"k":"v\"q\u00e9\n"}],"b":[]},"m":{},"n":-2.5,"big":1e100,"s":"\u0007"})"_s;
    for (const QString& json : {nested, u"[3,{\"b\":1,\"a\":2}]"_s, u"{}"_s}) {
        EXPECT_EQ(Entry::prettyArgs(json), jqSorted(json)) << json.toStdString();
    }
    // Text that does not parse, and a bare number, come back unchanged, so the entry can show
    // whatever the model sent.
    EXPECT_EQ(Entry::prettyArgs(u"not json"_s), u"not json"_s);
    EXPECT_EQ(Entry::prettyArgs(u"42"_s), u"42"_s);
}

class ToolTimelineViewTest : public testing::Test {
protected:
    // Tall enough to show every entry: a view without a parent builds what
    // lies in its own rectangle.
    static void showWhole(ToolTimelineView& view) {
        view.show();
        for (int round = 0; round < 3; ++round) {
            view.resize(640, view.heightForWidth(640));
        }
    }

    test::TemporaryHome home;
    UserDefaults defaults{home.file(u"defaults.json"_s)};
    ThemeManager theme{defaults};
    ManualClock clock{kStart};
    // Declared last so that it is destroyed first, while the theme and clock it was given still
    // exist.
    ToolTimelineView view{theme, clock};
};

TEST_F(ToolTimelineViewTest, HeaderRailsBadgesAndPillsFollowTheCalls) {
    EXPECT_EQ(ToolTimelineView::stepText(3, 200), u"Step 3 of 200"_s);
    EXPECT_EQ(ToolTimelineView::stepText(3, std::nullopt), std::nullopt);
    // A total of 5 without a current step is not enough for the header, which stays hidden.
    view.setCalls({call(u"one"_s, Status::completed)}, std::nullopt, 5);
    EXPECT_TRUE(view.header().isHidden());
    ASSERT_EQ(view.entries().size(), 1);
    EXPECT_FALSE(view.entries()[0]->railHasLine()) << "a single call is the last";
    EXPECT_EQ(view.entries()[0]->bodyBottomPadding(), 0);
    EXPECT_EQ(view.entries()[0]->durationLabel(), nullptr);

    ToolCallStatus linking = call(u"two"_s, Status::running);
    // The view's clock stands at kStart, so a start half a second earlier reads as "500ms" while
    // the call still runs.
    linking.startTime = kStart.addingSeconds(-0.5);
    ToolCallStatus plain = call(u"three"_s, Status::running);
    view.setCalls({call(u"one"_s, Status::completed), linking, plain}, 3, 200);
    EXPECT_FALSE(view.header().isHidden());
    EXPECT_EQ(view.stepLabel().text(), u"Step 3 of 200"_s);
    ASSERT_EQ(view.entries().size(), 3);
    EXPECT_TRUE(view.entries()[0]->railHasLine());
    EXPECT_EQ(view.entries()[0]->bodyBottomPadding(), 10);
    EXPECT_FALSE(view.entries()[2]->railHasLine());
    EXPECT_EQ(view.entries()[1]->durationLabel()->text(), u"500ms"_s);
    EXPECT_EQ(view.entries()[1]->badgeLabel().text(), u"Running"_s);
    // A current step takes the place of the word "Running" on the badge. After the next call to
    // setCalls this is the only call, so its entry is at index 0.
    linking.currentStep = u"Linking"_s;
    view.setCalls({linking}, 3, 200);
    EXPECT_EQ(view.entries()[0]->badgeLabel().text(), u"Linking"_s);
    EXPECT_TRUE(view.entries()[0]->showsProgressBar());

    const std::pair<Status, const char*> badges[] = {{Status::pending, "Queued"},
                                                     {Status::completed, "Done"},
                                                     {Status::failed, "Failed"},
                                                     {Status::cancelled, "Cancelled"}};
    for (const auto& [status, text] : badges) {
        EXPECT_EQ(Entry::badgeText(call(u"x"_s, status)), QLatin1String(text));
    }
    // A call that never ran says why, not that it failed.
    for (const ToolOutcome outcome : {ToolOutcome::denied, ToolOutcome::refused, ToolOutcome::failed}) {
        ToolCallStatus ended = call(u"x"_s, Status::running);
        ended.finish(u"no"_s, outcome, clock);
        EXPECT_EQ(Entry::badgeText(ended), ToolCallStatus::finishedStep(outcome));
    }
}

TEST_F(ToolTimelineViewTest, OnlyLongArgumentsOpenAndTheResultShowsItsFirst2000Characters) {
    ToolCallStatus longCall = call(u"long"_s, Status::completed,
                                   uR"({"path":"/Users/a/project/src/main.c","extra":"0123456789012345"})"_s);
    // Arguments open only when they are longer than 60 characters, so the rest of the test depends
    // on this length.
    ASSERT_GT(longCall.arguments.size(), 60);
    longCall.result = QString(5000, u'r');
    ToolCallStatus shortCall = call(u"short"_s, Status::completed, uR"({"path":"/a"})"_s);
    shortCall.result = QString();
    view.setCalls({longCall, shortCall}, std::nullopt, std::nullopt);
    ToolTimelineEntry* open = view.entries()[0];
    ToolTimelineEntry* closed = view.entries()[1];
    // Closed, the entry shows the summary, here just the path; opened, it shows the whole
    // arguments with sorted keys.
    EXPECT_EQ(open->shownArguments(), u"/Users/a/project/src/main.c"_s);
    EXPECT_TRUE(open->showsChevron());
    open->argumentsButton()->click();
    EXPECT_TRUE(open->showFullArgs());
    EXPECT_EQ(open->shownArguments(), Entry::prettyArgs(longCall.arguments));
    EXPECT_FALSE(closed->showsChevron());
    closed->argumentsButton()->click();
    EXPECT_FALSE(closed->showFullArgs()) << "short arguments ignore the click";
    EXPECT_EQ(closed->resultButton(), nullptr) << "an empty result has no disclosure";

    EXPECT_EQ(open->shownResult(), std::nullopt);
    open->resultButton()->click();
    ASSERT_TRUE(open->shownResult());
    // The result has 5000 characters, so the shown text is cut at the limit.
    EXPECT_EQ(open->shownResult()->size(), Entry::kResultCharacters);
    EXPECT_EQ(open->resultButton()->textLabel()->text(), u"Hide result"_s);

    // Updates of the same call keep both open states.
    longCall.status = Status::failed;
    view.setCalls({longCall}, std::nullopt, std::nullopt);
    ASSERT_EQ(view.entries().size(), 1);
    // The entry is matched to its call by id and reused, which is why the pointer stays valid and
    // the open states survive. The short call is no longer listed, so its old pointer must not be
    // used from here on.
    EXPECT_EQ(view.entries()[0], open);
    EXPECT_TRUE(open->showFullArgs());
    EXPECT_TRUE(open->isExpanded());
    EXPECT_EQ(open->badgeLabel().text(), u"Failed"_s);
}

// A result changes one call of a long turn: only that entry changes, in place,
// and the list still shows the calls in their order.
TEST_F(ToolTimelineViewTest, OnlyTheEntryWhoseCallChangedIsUpdatedInPlace) {
    QList<ToolCallStatus> calls;
    for (int i = 0; i < 200; ++i) {
        calls.append(call(QString::number(i), Status::running));
    }
    view.setCalls(calls, std::nullopt, std::nullopt);
    // entries() holds null for a call whose entry is not built. All 200 must be built before their
    // pointers are noted and followed below.
    showWhole(view);
    ASSERT_EQ(view.entries().size(), 200);
    ASSERT_EQ(view.builtEntryCount(), 200);
    const QList<ToolTimelineEntry*> before = view.entries();
    QList<QLabel*> badges;
    for (const ToolTimelineEntry* entry : before) {
        // The label's address shows whether an entry was updated in place: an entry that rebuilt
        // its contents would have another badge.
        badges.append(&entry->badgeLabel());
    }

    calls[7].startTime = kStart.addingSeconds(-0.5);
    // The end time comes from the clock, still at kStart, so with the start set above the finished
    // call took 500 ms.
    calls[7].finish(u"the file"_s, ToolOutcome::succeeded, clock);
    view.setCalls(calls, std::nullopt, std::nullopt);
    ASSERT_EQ(view.entries(), before);
    for (qsizetype i = 0; i < before.size(); ++i) {
        EXPECT_EQ(&before[i]->badgeLabel(), badges[i]) << i;
        // Running calls show the progress bar; only call 7 has finished and lost it.
        EXPECT_EQ(before[i]->showsProgressBar(), i != 7) << i;
    }
    EXPECT_EQ(before[7]->badgeLabel().text(), u"Done"_s);
    ASSERT_NE(before[7]->resultButton(), nullptr);
    ASSERT_NE(before[7]->durationLabel(), nullptr);
    EXPECT_EQ(before[7]->durationLabel()->text(), u"500ms"_s);
    before[7]->resultButton()->click();
    EXPECT_EQ(before[7]->shownResult(), u"the file"_s);
    // A result that changes while open is shown as it is now.
    calls[7].result = u"the new file"_s;
    view.setCalls(calls, std::nullopt, std::nullopt);
    EXPECT_EQ(before[7]->shownResult(), u"the new file"_s);
    EXPECT_TRUE(before[7]->isExpanded());

    // A dropped call, a moved call and a call whose id comes twice.
    const QList<ToolCallStatus> changed = {calls[2], calls[0], calls[2]};
    // An old entry can serve only one call. The first use of id "2" takes before[2], and the
    // second gets a new entry, which the check against the old list confirms.
    view.setCalls(changed, std::nullopt, std::nullopt);
    ASSERT_EQ(view.entries().size(), 3);
    EXPECT_EQ(view.entries()[0], before[2]);
    EXPECT_EQ(view.entries()[1], before[0]);
    EXPECT_FALSE(before.contains(view.entries()[2]));
    EXPECT_FALSE(view.entries()[2]->railHasLine()) << "the last call ends the rail";
    EXPECT_TRUE(view.entries()[0]->railHasLine());
    // They stand in the same order.
    showWhole(view);
    QList<ToolTimelineEntry*> shown;
    // A dropped entry could still be a child of the view, so hidden ones are passed over.
    for (ToolTimelineEntry* entry : view.findChildren<ToolTimelineEntry*>(Qt::FindDirectChildrenOnly)) {
        if (!entry->isHidden()) {
            shown.append(entry);
        }
    }
    // Sorting by vertical position compares what is seen on screen, since the order of children
    // need not follow the order of calls.
    std::ranges::sort(shown, {}, [](const QWidget* entry) { return entry->y(); });
    EXPECT_EQ(shown, view.entries()) << "the old entries are gone and the rest are in call order";
}

// A thousand calls in a parent that shows 300 pixels of them: the entries near
// what is shown are built, one under the other in call order, and the others
// stand in with the height of their kind; a scroll builds what comes into
// sight and drops what leaves it, and a call keeps what the user opened and
// what changed while its entry was away.
TEST_F(ToolTimelineViewTest, OnlyTheEntriesNearWhatTheParentShowsAreBuilt) {
    QWidget port;
    port.resize(400, 300);
    // The view is declared after its parent, so it is destroyed first and leaves the parent's list
    // of children. The other way round, the parent would delete a view that lives on the stack.
    ToolTimelineView shownView(theme, clock, &port);
    port.show();
    QList<ToolCallStatus> calls;
    for (int i = 0; i < 1000; ++i) {
        ToolCallStatus done = call(QString::number(i), Status::completed, u"{\"path\":\"notes.md\"}"_s);
        done.result = u"# Notes"_s;
        calls.append(done);
    }
    shownView.setCalls(calls, 1, 5);
    // Gives the view its full height, far beyond the 300 pixels of the parent, which then shows
    // only a part of it.
    const auto fit = [&] { shownView.resize(400, shownView.heightForWidth(400)); };
    fit();
    const auto builtIndexes = [&] {
        // entries() keeps one slot for each call, null where no entry is built, so an index here
        // is also the index of the call.
        QList<qsizetype> built;
        for (qsizetype i = 0; i < shownView.entries().size(); ++i) {
            if (shownView.entries()[i]) {
                built.append(i);
            }
        }
        return built;
    };
    // The ASSERT macros return only from this lambda, so a failure in it does not stop the test.
    const auto expectInOrderAndTouching = [&] {
        const QList<qsizetype> built = builtIndexes();
        ASSERT_FALSE(built.isEmpty());
        for (qsizetype k = 1; k < built.size(); ++k) {
            ASSERT_EQ(built[k], built[k - 1] + 1) << "the built entries are one run of calls";
            // QRect's bottom() is the last row inside: an entry at 0 with height 40 has bottom 39,
            // and the next must start at 40.
            EXPECT_EQ(shownView.entries()[built[k]]->y(),
                      shownView.entries()[built[k - 1]]->geometry().bottom() + 1);
        }
    };
    ASSERT_NE(shownView.entries().first(), nullptr);
    EXPECT_EQ(shownView.entries().last(), nullptr);
    EXPECT_LT(shownView.builtEntryCount(), 40);
    expectInOrderAndTouching();
    const int entryHeight = shownView.entries().first()->height();
    // The calls are alike, so one height stands for all. The last entry has no padding below it
    // and may be shorter, hence 999 as the lower bound; the 100 pixels above leave room for the
    // header.
    EXPECT_GE(shownView.height(), 999 * entryHeight) << "the calls not built still take their place";
    EXPECT_LE(shownView.height(), 1000 * entryHeight + 100);

    shownView.entries().first()->toggleResult();
    // This changes only the test's list. The view learns of it from setCalls further down, when
    // the entry of call 0 is no longer built.
    calls[0].status = Status::failed;
    // The parent shows the end, as a scroll to the end moves the view.
    shownView.move(0, 300 - shownView.height());
    EXPECT_EQ(shownView.entries().first(), nullptr);
    ASSERT_NE(shownView.entries().last(), nullptr);
    EXPECT_FALSE(shownView.entries().last()->railHasLine());
    EXPECT_LT(shownView.builtEntryCount(), 40);
    expectInOrderAndTouching();
    shownView.setCalls(calls, 1, 5);

    // The entry of call 0 is built anew here, so its open result and its failed status must come
    // from what the view kept for the call.
    shownView.move(0, 0);
    ASSERT_NE(shownView.entries().first(), nullptr);
    EXPECT_TRUE(shownView.entries().first()->isExpanded()) << "the open result is open again";
    EXPECT_EQ(shownView.entries().first()->badgeLabel().text(), u"Failed"_s);
    EXPECT_EQ(shownView.entries().last(), nullptr);
    expectInOrderAndTouching();

    // A taller parent shows more.
    const qsizetype before = builtIndexes().last();
    // Only the parent is resized; the view itself must notice that more of it is now in sight.
    port.resize(400, 900);
    EXPECT_GT(builtIndexes().last(), before);
    expectInOrderAndTouching();
}

} // namespace
} // namespace tolva
