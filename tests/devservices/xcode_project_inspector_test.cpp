// The Xcode project inspector on project files written by a pbxproj library
// (tests/support/write_pbxproj_fixtures.cjs) and on folders laid out here, with
// a fake build tool for the scheme listing and the build settings.

#include "devservices/xcode_project_inspector.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using TargetType = XcodeTarget::TargetType;
using test::FakeProgram;
using test::waitUntil;

// The task is taken by value, so it lives in this coroutine's own frame while it is awaited. Only
// a pointer to the result is kept, so the optional must outlive the coroutine.
template<typename T> QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>* out) {
    *out = co_await std::move(task);
}

// Runs a task to its end on the event loop, moving `clock` on by `step` each turn.
template<typename T>
std::optional<T> await(QCoro::Task<T> task, ManualClock* clock = nullptr,
                       Clock::Duration step = Clock::Duration(0)) {
    // Stays empty if the wait below gives up before the task ends. Callers can thus tell a task
    // that never finished from one that finished with an empty answer.
    std::optional<T> result;
    // A QCoro task starts at once, so everything up to its first suspension has already run when
    // this line is done.
    QCoro::Task<> running = storeResult(std::move(task), &result);
    // The clock moves no faster than real time, so no time limit on it falls
    // before the tool could answer.
    QElapsedTimer real;
    real.start();
    qint64 taken = 0;
    waitUntil([&] {
        // Without a clock, or with a step of zero, time stands still for the task and only the
        // event loop turns.
        if (clock && step.count() > 0) {
            // The number of whole steps that fit in the real time so far. With a step of 50 ms and
            // 120 ms elapsed, due is 2; if one step was taken before, the loop takes one more. The
            // max with 1 keeps a step shorter than a millisecond from dividing by zero.
            const qint64 due =
                real.elapsed() /
                std::max<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(step).count(), 1);
            for (; taken < due; ++taken) {
                clock->advance(step);
            }
        }
        return result.has_value();
    });
    return result;
}

using test::writeFile;

QStringList names(const QList<XcodeTarget>& targets) {
    QStringList result;
    for (const XcodeTarget& target : targets) {
        result.append(target.name);
    }
    return result;
}

// The suffix puts isShared into the compared text, so one list comparison checks names, order and
// sharing together.
QStringList names(const QList<XcodeScheme>& schemes) {
    QStringList result;
    for (const XcodeScheme& scheme : schemes) {
        result.append(scheme.name + (scheme.isShared ? u" (shared)"_qs : QString()));
    }
    return result;
}

// targets.json holds what the library itself read from each project, and the scan must give the
// same targets in the same order. In the table, the application.watchapp types come out as app and
// only the WatchKit extensions as watchApp, while tool, bundle and dynamic library stay unknown.
TEST(XcodeProjectInspectorTest, ScanEqualsTheLibrarysReadingOfEveryTargetItWrites) {
    // What the fixtures' product types come out as.
    const QHash<QString, TargetType> expected{
        {"com.apple.product-type.application", TargetType::app},
        {"com.apple.product-type.app-extension", TargetType::appExtension},
        {"com.apple.product-type.bundle", TargetType::unknown},
        {"com.apple.product-type.tool", TargetType::unknown},
        {"com.apple.product-type.library.dynamic", TargetType::unknown},
        {"com.apple.product-type.framework", TargetType::framework},
        {"com.apple.product-type.library.static", TargetType::staticLibrary},
        {"com.apple.product-type.bundle.unit-test", TargetType::unitTest},
        {"com.apple.product-type.application.watchapp", TargetType::app},
        {"com.apple.product-type.application.watchapp2", TargetType::app},
        {"com.apple.product-type.watchkit-extension", TargetType::watchApp},
        {"com.apple.product-type.watchkit2-extension", TargetType::watchApp},
    };
    for (const char* project : {"AllTypes.xcodeproj", "Single.xcodeproj"}) {
        const QString folder = test::fixturePath(u"devservices/xcode/"_qs + QString::fromLatin1(project));
        QFile readBack(folder + u"/targets.json"_qs);
        ASSERT_TRUE(readBack.open(QIODevice::ReadOnly));
        const QJsonArray library = QJsonDocument::fromJson(readBack.readAll()).array();
        const QList<XcodeTarget> targets = XcodeProjectInspector::parsePbxproj(folder);
        // The loop below walks both lists by one index, so it has to stop here if their lengths
        // differ.
        ASSERT_EQ(targets.size(), library.size()) << project;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            const QJsonObject target = library[i].toObject();
            EXPECT_EQ(targets[i].name, target[u"name"].toString());
            const QString productType = target[u"productType"].toString();
            // Looking up a missing key in a const QHash gives a default value without complaint,
            // so a product type absent from the table must be caught before the comparison.
            ASSERT_TRUE(expected.contains(productType)) << productType.toStdString();
            EXPECT_EQ(targets[i].type, expected[productType]) << productType.toStdString();
            // The length of a UUID in text form without braces: 32 hexadecimal digits and 4
            // hyphens.
            EXPECT_EQ(targets[i].id.size(), 36);
            EXPECT_EQ(targets[i].id, targets[i].id.toUpper());
            // The scan leaves the bundle id and the deployment target unset.
            EXPECT_FALSE(targets[i].bundleId || targets[i].deploymentTarget);
        }
    }
    const QString all = test::fixturePath(u"devservices/xcode/AllTypes.xcodeproj"_qs);
    const QList<XcodeTarget> first = XcodeProjectInspector::parsePbxproj(all);
    const QList<XcodeTarget> second = XcodeProjectInspector::parsePbxproj(all);
    EXPECT_EQ(names(first), names(second));
    // An id identifies a target within one scan only. To find the same target again after another
    // scan, something else, such as its name, has to be compared.
    EXPECT_NE(first.first().id, second.first().id) << "ids are made anew by every scan";
}

TEST(XcodeProjectInspectorTest, ProductTypesAndDisplayNames) {
    const std::pair<const char*, TargetType> cases[] = {
        {"com.apple.product-type.ui-testing", TargetType::uiTest},
        {"com.apple.product-type.app-extension.messages", TargetType::appExtension},
        {"com.apple.product-type.widget", TargetType::widgetExtension},
        {"com.apple.product-type.appex", TargetType::appExtension},
        // "framework" is tested before "static".
        {"com.apple.product-type.framework.static", TargetType::framework},
        {"com.apple.product-type.Application", TargetType::unknown},
        {"", TargetType::unknown},
    };
    // The type is told by parts of the string, so longer forms such as app-extension.messages
    // still match. Case counts: "Application" with a capital is unknown, as is the empty string.
    for (const auto& [productType, type] : cases) {
        EXPECT_EQ(XcodeProjectInspector::mapProductType(QString::fromLatin1(productType)), type)
            << productType;
    }
    // Each of these types must survive the trip to its raw text and back, so no two of them may
    // share a text.
    for (const TargetType type : {TargetType::app, TargetType::framework, TargetType::staticLibrary,
                                  TargetType::unitTest, TargetType::uiTest, TargetType::appExtension,
                                  TargetType::watchApp, TargetType::widgetExtension, TargetType::unknown}) {
        EXPECT_EQ(XcodeTarget::fromRaw(XcodeTarget::rawValue(type)), type);
    }
    EXPECT_EQ(XcodeTarget::rawValue(TargetType::unitTest), u"Unit Tests"_qs);
    // The raw text is matched exactly, so the lower-case form finds nothing instead of falling
    // back to unknown.
    EXPECT_EQ(XcodeTarget::fromRaw(u"unit tests"_qs), std::nullopt);
}

TEST(XcodeProjectInspectorTest, TheScanReadsOnlyNativeTargetsAndSkipsOnesWithoutAName) {
    QTemporaryDir dir;
    // X1 and X2 lie outside the section markers and must be ignored, as must the stray productType
    // at the end. Nameless has a productName but no name, and the one does not stand in for the
    // other. The second target's quoted name contains escaped quotes and a "; name = x" that must
    // not be read as a new entry. The text is split in pieces so that one line can end in CR LF,
    // which must not cling to Plain.
    writeFile(dir.filePath("App.xcodeproj/project.pbxproj"),
              R"(
		X1 = { isa = PBXNativeTarget; name = Outside; productType = "com.apple.product-type.tool"; };
/* Begin PBXNativeTarget section */
		A1 /* Nameless */ = {
			isa = PBXNativeTarget;
			productName = Nameless;
			productType = "com.apple.product-type.application";
		};
		A2 = {
			isa = PBXNativeTarget;
			name = "Say \"Hi\"; name = x";
			productType = com.apple.product-type.framework;
		};
		A3 = {
			name = Plain;)"
              "\r\n"
              R"(			productType = "com.apple.product-type.bundle.unit-test";
		};
/* End PBXNativeTarget section */
		X2 = { name = After; };
		productType = "com.apple.product-type.application";
)");
    // A workspace reads the project of its own name beside it.
    const QList<XcodeTarget> targets = XcodeProjectInspector::parsePbxproj(dir.filePath("App.xcworkspace"));
    ASSERT_EQ(names(targets), (QStringList{"Say \"Hi\"; name = x", "Plain"}));
    // This product type is written without quotes and is understood like the quoted ones.
    EXPECT_EQ(targets[0].type, TargetType::framework);
    EXPECT_EQ(targets[1].type, TargetType::unitTest);
    EXPECT_EQ(targets[1].id, u"Plain"_qs) << "no isa line: the name is the id";
    // There is no Other.xcodeproj beside this workspace, and App.xcodeproj is not taken in its
    // place.
    EXPECT_TRUE(XcodeProjectInspector::parsePbxproj(dir.filePath("Other.xcworkspace")).isEmpty());
}

class XcodeFolderTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // The comma expression creates the folder before the copy, since QFile::copy does not create
    // it. The content is that of the Single fixture, so the target is named "Only App" whatever
    // the project is called here.
    void makeProject(const QString& relative) {
        QFile::copy(test::fixturePath(u"devservices/xcode/Single.xcodeproj/project.pbxproj"_qs),
                    (QDir().mkpath(path(relative)), path(relative + u"/project.pbxproj"_qs)));
    }
    // The name is given with its extension, which lets a test put a file there that is no scheme.
    void makeScheme(const QString& container, const QString& name) {
        writeFile(path(container + u"/xcshareddata/xcschemes/"_qs + name), "<Scheme/>");
    }
    // A parse that did not finish in time also comes back as an empty result. The clock is not
    // moved here, so the time limit on the tool can't run out during the call.
    XcodeProjectInspector::ParseResult parse(const QString& folder) {
        return await(XcodeProjectInspector::parse(folder, clock))
            .value_or(XcodeProjectInspector::ParseResult{});
    }

    QTemporaryDir dir;
    ManualClock clock;
};

TEST_F(XcodeFolderTest, TheWorkspaceIsChosenAndItsSharedSchemesListedByName) {
    // The fake answers with an empty object and is there mainly to be counted: the test ends by
    // checking that it was never called.
    FakeProgram xcodebuild(u"xcodebuild"_qs, u"echo '{}'"_qs);
    makeProject(u"App.xcodeproj"_qs);
    QDir().mkpath(path(u"App.xcworkspace"_qs));
    // The leading dot would sort this name before App, yet the hidden workspace is not the one
    // chosen.
    QDir().mkpath(path(u".Hidden.xcworkspace"_qs));
    makeScheme(u"App.xcworkspace"_qs, u"Zeta.xcscheme"_qs);
    makeScheme(u"App.xcworkspace"_qs, u"Alpha.xcscheme"_qs);
    makeScheme(u"App.xcworkspace"_qs, u"Alpha Tests.xcscheme"_qs);
    makeScheme(u"App.xcworkspace"_qs, u"notes.txt"_qs);
    makeScheme(u"App.xcodeproj"_qs, u"ProjectOnly.xcscheme"_qs);

    const XcodeProjectInspector::ParseResult result = parse(dir.path());
    EXPECT_EQ(result.name, u"App"_qs);
    EXPECT_EQ(result.path, path(u"App.xcworkspace"_qs));
    // The path is the workspace's, but the targets come from the project of the same name beside
    // it.
    EXPECT_EQ(names(result.targets), QStringList{"Only App"});
    // Sorted by the name without its extension. With it, "Alpha Tests.xcscheme" would come before
    // "Alpha.xcscheme", as a space sorts before a dot. notes.txt is no scheme, and ProjectOnly
    // belongs to the project, which was not chosen.
    EXPECT_EQ(names(result.schemes),
              (QStringList{"Alpha (shared)", "Alpha Tests (shared)", "Zeta (shared)"}));
    EXPECT_EQ(result.configs, (QList<XcodeBuildConfig>{{"Debug", "Debug"}, {"Release", "Release"}}));
    EXPECT_TRUE(xcodebuild.invocations().isEmpty()) << "shared schemes need no listing";

    // Without the workspace the project is chosen, hidden or not; one level down is not looked at.
    QDir(path(u"App.xcworkspace"_qs)).removeRecursively();
    EXPECT_EQ(parse(dir.path()).path, path(u"App.xcodeproj"_qs));
    // The search looks inside the folder it is given, so handing it the project itself finds
    // nothing.
    EXPECT_EQ(parse(path(u"App.xcodeproj"_qs)).path, QString());
    QTemporaryDir nested;
    QDir().mkpath(nested.filePath(u"sub/App.xcodeproj"_qs));
    EXPECT_EQ(parse(nested.path()), XcodeProjectInspector::ParseResult{});
    EXPECT_EQ(parse(path(u"missing"_qs)), XcodeProjectInspector::ParseResult{});
}

TEST_F(XcodeFolderTest, WithoutSharedSchemesTheBuildToolListsThem) {
    makeProject(u"App.xcodeproj"_qs);
    FakeProgram xcodebuild(u"xcodebuild"_qs, {}, FakeProgram::Options{.recordStandardInput = true});
    struct Case {
        const char* name;
        QString script;
        QStringList schemes;
    };
    // In the first case both keys are present and the project's list wins, in the order the tool
    // gave, B before A. The workspace's list counts when there is no project. An exit code of 65
    // does not spoil a listing that was printed. Text that is not JSON, or an array at the top,
    // gives no schemes. None of the names carries "(shared)", as listed schemes are not marked so.
    const Case cases[] = {
        {"project", R"(echo '{"project":{"schemes":["B","A"]},"workspace":{"schemes":["W"]}}')", {"B", "A"}},
        {"workspace member", R"(echo '{"workspace":{"name":"App","schemes":["Ws"]}}')", {"Ws"}},
        {"exit 65 still lists",
         R"(echo '{"project":{"schemes":["Late"]}}'; echo oops >&2; exit 65)",
         {"Late"}},
        {"garbage", "echo 'xcodebuild: error: not a project'", {}},
        {"other shapes", R"(echo '[{"project":{"schemes":["A"]}}]')", {}},
    };
    for (const Case& c : cases) {
        xcodebuild.setScriptBody(c.script);
        EXPECT_EQ(names(parse(dir.path()).schemes), c.schemes) << c.name;
    }
    const FakeProgram::Invocation run = xcodebuild.invocations().first();
    EXPECT_EQ(run.arguments, (QStringList{"-list", "-json"}));
    // The arguments name no project, so the tool must be started in the project's folder to list
    // the right one. The recorded folder has its symbolic links resolved, hence the canonical
    // path.
    EXPECT_EQ(run.workingDirectory, QDir(dir.path()).canonicalPath());
    EXPECT_EQ(run.standardInput, QByteArray()) << "the listing reads the null device";
}

TEST_F(XcodeFolderTest, AListingThatHangsIgnoringTerminationEndsAfterTheWatchdog) {
    makeProject(u"App.xcodeproj"_qs);
    // The script ignores the termination signal and prints a valid listing before it hangs, so the
    // test can tell whether output from an unfinished run is used.
    FakeProgram xcodebuild(
        u"xcodebuild"_qs,
        u"trap '' TERM\necho '{\"project\":{\"schemes\":[\"A\"]}}'\nwhile :; do sleep 0.05; done"_qs);
    std::optional<XcodeProjectInspector::ParseResult> result;
    // The task is started but not waited for, so that the test can move the clock by hand while it
    // is under way.
    QCoro::Task<> running = storeResult(XcodeProjectInspector::parse(dir.path(), clock), &result);
    // The tool must be running before the clock moves, so that the time limit runs out on a
    // started process.
    ASSERT_TRUE(waitUntil([&] { return xcodebuild.invocations().size() == 1; }));
    // One tick short of the limit. The rounds of event processing after it give a timeout that
    // fires too early the chance to show itself.
    clock.advance(XcodeProjectInspector::kToolTimeout - Clock::Duration(1));
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(result) << "still waiting before the 10 s are up";
    // The missing tick completes the time limit. As the script does not react to termination, the
    // grace period has to pass too before the parse can finish.
    clock.advance(Clock::Duration(1));
    clock.advance(XcodeProjectInspector::kToolGracePeriod);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->schemes.isEmpty()) << "a listing cut off is no listing";
    // The hanging tool costs only the schemes; what was read from the folder is still reported.
    EXPECT_EQ(result->name, u"App"_qs);
}

TEST_F(XcodeFolderTest, BuildSettingsAnswerOnlyForACompleteAnswerInTime) {
    FakeProgram xcodebuild(u"xcodebuild"_qs, {});
    struct Case {
        const char* name;
        QString script;
        std::optional<XcodeProjectInspector::BuildSettings> settings;
    };
    // The build folder and the full product name are both required; without either there is no
    // answer. The bundle id and product name are optional, and a PRODUCT_NAME that is the number 3
    // instead of a string counts as absent. The last case prints a complete answer but exits with
    // 65 and is refused, unlike the scheme listing, which accepts that.
    const Case cases[] = {
        {"full",
         R"(echo '[{"buildSettings":{"TARGET_BUILD_DIR":"/b","FULL_PRODUCT_NAME":"A.app","PRODUCT_BUNDLE_IDENTIFIER":"com.a","PRODUCT_NAME":"A"}}]')",
         XcodeProjectInspector::BuildSettings{"/b", "A.app", u"com.a"_qs, u"A"_qs}},
        {"no bundle id",
         R"(echo '[{"buildSettings":{"TARGET_BUILD_DIR":"/b","FULL_PRODUCT_NAME":"A.app","PRODUCT_NAME":3}}]')",
         XcodeProjectInspector::BuildSettings{"/b", "A.app", std::nullopt, std::nullopt}},
        {"no product", R"(echo '[{"buildSettings":{"TARGET_BUILD_DIR":"/b"}}]')", std::nullopt},
        {"empty array", "echo '[]'", std::nullopt},
        {"failed",
         R"(echo '[{"buildSettings":{"TARGET_BUILD_DIR":"/b","FULL_PRODUCT_NAME":"A.app"}}]'; exit 65)",
         std::nullopt},
    };
    for (const Case& c : cases) {
        xcodebuild.setScriptBody(c.script);
        // Two optionals are nested here: the outer one says whether the task finished, the inner
        // one whether it had settings to give. They are checked apart, so a hang is not mistaken
        // for a refusal.
        const auto settings = await(XcodeProjectInspector::buildSettings(u"/p/App.xcworkspace"_qs, true,
                                                                         u"-S"_qs, u"Debug"_qs, clock));
        ASSERT_TRUE(settings) << c.name;
        EXPECT_EQ(*settings, c.settings) << c.name;
    }
    // The scheme is named "-S" to show that a name with a leading dash is passed on unchanged, as
    // the argument right after -scheme. The flag true in the call is what selects -workspace.
    EXPECT_EQ(xcodebuild.invocations().last().arguments,
              (QStringList{"-workspace", "/p/App.xcworkspace", "-scheme", "-S", "-configuration", "Debug",
                           "-showBuildSettings", "-json"}));

    xcodebuild.setScriptBody(u"trap '' TERM\nwhile :; do sleep 0.05; done"_qs);
    // The clock advances by a whole time limit at each step, and only after as much real time has
    // gone by, so this part is slow by design. The task must finish, with no settings as its
    // answer.
    const auto hung = await(
        XcodeProjectInspector::buildSettings(u"/p/App.xcodeproj"_qs, false, u"S"_qs, u"Release"_qs, clock),
        &clock, XcodeProjectInspector::kToolTimeout);
    ASSERT_TRUE(hung);
    EXPECT_EQ(*hung, std::nullopt);
}

} // namespace
} // namespace tolva
