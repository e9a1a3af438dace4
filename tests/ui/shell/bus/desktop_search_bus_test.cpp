// The conversations in the desktop's search, asked as GNOME Shell and KRunner ask,
// with gdbus on a private session bus (tests/support/with-session-bus): the
// running app answers from its stored conversations and follows what the chat
// adds, renames and deletes; a picked hit shows its conversation. Without the
// app, the window-less stand-in answers from the file and hands a picked hit to
// a new launch, and lets the name go when the app comes.

#include "core/conversation_coding.h"
#include "engine/chat_view_model_harness.h"
#include "platform/desktop_search_stand_in.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/tolva_app.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Role = Message::Role;

// Builds a stored conversation of one question and one answer, with every date at updatedAt
// seconds on the reference scale. The answer is the same "Done." each time, so a search can tell
// two of these apart only by the title and the user's text.
Conversation conversation(const QString& title, const QString& text, double updatedAt) {
    Conversation made = Conversation::make(title, Date::fromReferenceSeconds(updatedAt));
    made.messages = {Message::make(Role::user, text, {}, {}, Date::fromReferenceSeconds(updatedAt)),
                     Message::make(Role::assistant, QStringLiteral("Done."), {}, {},
                                   Date::fromReferenceSeconds(updatedAt))};
    return made;
}

// Uses the indexer's own text form of an id, so that expected values compare directly with what
// ids() cuts out of gdbus output.
QString idOf(const Conversation& conversation) {
    return SpotlightIndexer::idText(conversation.id);
}

// One method call as gdbus makes it, while this thread goes on answering; its
// output, or empty when it failed.
QString gdbus(const QString& method, const QStringList& arguments) {
    // The answering object lives on this same thread, so the call must not block it: with
    // QProcess::waitForFinished, gdbus would wait for a reply that could not be sent. waitUntil
    // keeps polling the process state instead, for up to 60 seconds.
    QProcess call;
    call.start(QStringLiteral("gdbus"),
               QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                           DesktopSearchProvider::kBusName, QStringLiteral("--object-path"),
                           DesktopSearchProvider::kObjectPath, QStringLiteral("--method"), method} +
                   arguments);
    test::waitUntil([&] { return call.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    // EXPECT rather than ASSERT, because gtest's fatal form needs a function returning void. A
    // failed call is reported with gdbus's error text and the test goes on.
    EXPECT_EQ(call.exitCode(), 0) << method.toStdString() << ": "
                                  << call.readAllStandardError().toStdString();
    return QString::fromUtf8(call.readAllStandardOutput());
}

// The ids gdbus printed, in order.
QStringList ids(const QString& printed) {
    QStringList found;
    // Matches upper-case hex only, in groups of 8-4-4-4-12, and ignores the brackets, quotes and
    // type marks around it. A printed (['A…', 'B…'],) gives two entries, and a reply without hits
    // gives an empty list. Duplicates are kept, so a hit listed twice would fail a comparison.
    const QRegularExpression id(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    for (const QRegularExpressionMatch& match : id.globalMatch(printed)) {
        found.append(match.captured());
    }
    return found;
}

// The term is pasted unescaped into a one-element array in GVariant text, so deploy becomes
// ['deploy']. A term containing a single quote would end the literal early.
QString initialResultSet(const QString& term) {
    return gdbus(QStringLiteral("org.gnome.Shell.SearchProvider2.GetInitialResultSet"),
                 {QStringLiteral("['%1']").arg(term)});
}

class DesktopSearchOnTheBus : public ::testing::Test {
protected:
    DesktopSearchOnTheBus() {
        harness.prepareRegistry();
        harness.writeConversationsFile(encodeConversationsJson({deploy, groceries, pipeline}));
        harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
    }

    // The three are chosen around the word "deploy": this one has it in title and text, pipeline
    // only as the start of "deployment", and groceries not at all. The expected answer is
    // therefore this one, then pipeline.
    const Conversation deploy =
        conversation(QStringLiteral("Deploy checklist"), QStringLiteral("Deploy the site to staging"), 300);
    const Conversation groceries =
        conversation(QStringLiteral("Grocery list"), QStringLiteral("Milk and eggs"), 200);
    const Conversation pipeline =
        conversation(QStringLiteral("CI fixes"), QStringLiteral("Why did the deployment job fail?"), 100);
    test::ViewModelHarness harness;
};

TEST_F(DesktopSearchOnTheBus, TheRunningAppAnswersFollowsTheChatAndShowsAPickedConversation) {
    // Set before harness.dependencies() is called for the app on the next line, so that the choice
    // is already made when the chat's dependencies are put together.
    harness.indexerInUse = &SpotlightIndexer::shared();
    TolvaApp app(TolvaAppDependencies{.chat = harness.dependencies(), .clock = harness.clock, .quit = [] {}});
    app.start({});
    // Moves the harness clock past the splash timeout, so startup goes on without a real wait.
    harness.clock.advance(StartupSequence::kSplashTimeout);
    ASSERT_TRUE(app.state().desktopSearch().isPublished());
    ChatViewModel& chat = app.state().viewModel();
    // The whole history is indexed once the chat is on screen.
    ASSERT_TRUE(test::waitUntil([&] { return ids(initialResultSet(QStringLiteral("deploy"))).size() == 2; }));
    // The wait above looks only at the number of hits; this checks which they are and their order.
    EXPECT_EQ(ids(initialResultSet(QStringLiteral("deploy"))), (QStringList{idOf(deploy), idOf(pipeline)}));
    // A subsearch narrows an earlier result. Only pipeline is passed in, and its text holds both
    // "deploy", inside "deployment", and "job", so it has to survive.
    EXPECT_EQ(ids(gdbus(QStringLiteral("org.gnome.Shell.SearchProvider2.GetSubsearchResultSet"),
                        {QStringLiteral("['%1']").arg(idOf(pipeline)), QStringLiteral("['deploy', 'job']")})),
              QStringList{idOf(pipeline)});
    const QString metas = gdbus(QStringLiteral("org.gnome.Shell.SearchProvider2.GetResultMetas"),
                                {QStringLiteral("['%1', '%2']").arg(idOf(deploy), idOf(pipeline))});
    // gdbus prints a variant value between angle brackets, hence the <'…'> around the title.
    EXPECT_TRUE(metas.contains(QStringLiteral("'name': <'Deploy checklist'>"))) << metas.toStdString();
    EXPECT_TRUE(metas.contains(QStringLiteral("'description': <'Why did the deployment job fail?'>")))
        << metas.toStdString();
    // KRunner sends one string instead of an array of terms. Both words have to match: pipeline
    // has "deployment" but no "staging", so only the deploy conversation is left.
    const QString matches =
        gdbus(QStringLiteral("org.kde.krunner1.Match"), {QStringLiteral("deploy staging")});
    EXPECT_EQ(ids(matches), QStringList{idOf(deploy)});
    EXPECT_TRUE(matches.contains(QStringLiteral("'Deploy checklist'"))) << matches.toStdString();

    gdbus(QStringLiteral("org.gnome.Shell.SearchProvider2.ActivateResult"),
          {idOf(pipeline), QStringLiteral("['deploy']"), QStringLiteral("0")});
    // The wait does not rely on the chat having switched by the time gdbus returns. The current
    // conversation is optional, so it is tested before its id is read.
    ASSERT_TRUE(test::waitUntil(
        [&] { return chat.currentConversation() && chat.currentConversation()->id == pipeline.id; }));
    EXPECT_TRUE(app.mainWindow().isVisible());

    // What the chat does shows at the next query.
    chat.renameConversation(groceries, QStringLiteral("Deploy the groceries"));
    chat.deleteConversation(deploy);
    // Renaming brought groceries in and deleting took deploy out, so the count is still two and
    // only the ids show that both changes arrived.
    EXPECT_EQ(ids(initialResultSet(QStringLiteral("deploy"))),
              (QStringList{idOf(groceries), idOf(pipeline)}));
    chat.createNewConversation();
    // The new conversation's id is known only to the chat, so it is taken here for the check after
    // the rename.
    const QUuid added = chat.currentConversation()->id;
    chat.renameConversation(*chat.currentConversation(), QStringLiteral("Deploy retro"));
    EXPECT_EQ(ids(initialResultSet(QStringLiteral("retro"))), QStringList{SpotlightIndexer::idText(added)});

    // Imported, or opened from a conversation file: found at once.
    const auto idTitled = [&chat](const QString& title) {
        // Finds the id in the chat's list by title, so the checks do not depend on whether an
        // import keeps the id from the file. The result is empty when no title matches, which the
        // assertions catch before the id is used.
        for (const ListedConversation& listed : chat.conversations()) {
            if (listed.title() == title) {
                return SpotlightIndexer::idText(listed.id());
            }
        }
        return QString();
    };
    const QString exported =
        harness.home.write(QStringLiteral("exports/all.json"),
                           encodeConversationsJson({conversation(QStringLiteral("Rollout"),
                                                                 QStringLiteral("Kubernetes canary"), 50)}));
    chat.importConversations(exported);
    ASSERT_FALSE(idTitled(QStringLiteral("Rollout")).isEmpty());
    // The word occurs only in the message text, not in the title "Rollout", and differs in case
    // from "Kubernetes", so this also covers matching by content regardless of case.
    EXPECT_EQ(ids(initialResultSet(QStringLiteral("kubernetes"))),
              QStringList{idTitled(QStringLiteral("Rollout"))});
    const QString file = harness.home.write(
        QStringLiteral("shared/budget.tolva"),
        QJsonDocument(encodeConversation(
                          conversation(QStringLiteral("Budget"), QStringLiteral("Quarterly figures"), 60)))
            .toJson());
    chat.openConversationFile(file);
    ASSERT_FALSE(idTitled(QStringLiteral("Budget")).isEmpty());
    EXPECT_EQ(ids(initialResultSet(QStringLiteral("quarterly"))),
              QStringList{idTitled(QStringLiteral("Budget"))});
}

TEST_F(DesktopSearchOnTheBus, WithoutTheAppTheStandInAnswersFromTheFileAndGivesWayToTheApp) {
    const QByteArray stored = test::readFile(harness.conversationsPath);
    QList<QStringList> launches;
    int quits = 0;
    // A connection of its own, as the stand-in's process has.
    DesktopSearchStandIn standIn(
        {.conversationsPath = harness.conversationsPath,
         .bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in")),
         .launch = [&](const QStringList& arguments) { launches.append(arguments); },
         .quit = [&] { ++quits; }});
    // start() is awaited with the event loop running, and its result must be true before the first
    // query.
    ASSERT_TRUE(QCoro::waitFor(standIn.start()));
    EXPECT_EQ(ids(initialResultSet(QStringLiteral("deploy"))), (QStringList{idOf(deploy), idOf(pipeline)}));
    gdbus(QStringLiteral("org.gnome.Shell.SearchProvider2.ActivateResult"),
          {idOf(deploy), QStringLiteral("['deploy']"), QStringLiteral("0")});
    ASSERT_TRUE(test::waitUntil([&] { return !launches.isEmpty(); }));
    // Exactly one launch with one argument, a link that carries the picked conversation's id.
    EXPECT_EQ(launches, QList<QStringList>{{QStringLiteral("tolva://open?conversation=") + idOf(deploy)}});
    EXPECT_EQ(test::readFile(harness.conversationsPath), stored) << "the stand-in only reads";

    // The app, once it starts, takes the name; the stand-in ends.
    SpotlightIndexer appIndex;
    DesktopSearchProvider app(appIndex);
    ASSERT_TRUE(app.publish(DesktopSearchProvider::Owner::application));
    EXPECT_TRUE(test::waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(ids(initialResultSet(QStringLiteral("deploy"))), QStringList())
        << "the app's own, empty index answers";
}

} // namespace
} // namespace tolva
