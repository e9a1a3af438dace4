/*
 * Checks how the classifier turns a program's name, its identifier and the text on screen into an
 * activity, a list of entities and a project. The activity tests pass no text and the project
 * tests pass no program, so one rule is tested at a time.
 */
#include "brain/activity_classifier.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ActivityClassifierTest, TheFirstRowWithAFragmentInNameAndIdentifierDecides) {
    struct Case {
        QString app;
        QString bundleId;
        QString activity;
    };
    const std::vector<Case> cases{
        {"Xcode", "com.apple.dt.Xcode", "coding"},
        {"Safari", "com.apple.Safari", "browsing"},
        {"Mail", "com.apple.mail", "comms"},
        {"Notes", "com.apple.Notes", "writing"},
        {"Research", "org.example.research", "browsing"},
        // Both "code" and "notes": the coding row comes first.
        {"Code Notes", "", "coding"},
        {"Figma", "", "design"},
        // X11 programs: the WM_CLASS class and the desktop-file id.
        {"Thunderbird", "org.example.Thunderbird", "other"},
        {"Gnome-terminal", "org.gnome.Terminal", "coding"},
        {"", "", "other"},
    };
    const ActivityClassifier classifier;
    for (const Case& each : cases) {
        EXPECT_EQ(classifier.classify(each.app, each.bundleId, {}).activity, each.activity)
            << each.app.toStdString();
    }
}

TEST(ActivityClassifierTest, EntitiesComeInPatternOrderWithoutRepeatsAndWithinTheirLimits) {
    const QString text = QStringLiteral(
        "see https://docs.example.com/guide/intro) and https://docs.example.com/guide/intro again, "
        "https://docs.example.com/guide/intro , open Sources/App/main.swift: fatal error Error panic FATAL, "
        "cost $1,200.50 or $ 3");
    // The address stands three times in the text, once with a closing bracket stuck to it, and
    // comes back once without the bracket. The path loses its colon. Letter case keeps "fatal
    // error" and "Error" apart, the closing FATAL is left out, and amounts keep their comma or
    // inner space.
    EXPECT_EQ(ActivityClassifier::extractEntities(text),
              (QStringList{"https://docs.example.com/guide/intro", "Sources/App/main.swift", "fatal error",
                           "Error", "panic", "$1,200.50", "$ 3"}));

    QString manyFiles;
    for (int i = 0; i < 30; ++i) {
        manyFiles += QStringLiteral("file%1.py ").arg(i);
    }
    for (int i = 0; i < 9; ++i) {
        manyFiles += QStringLiteral("https://site%1.example/x ").arg(i);
    }
    const QStringList entities = ActivityClassifier::extractEntities(manyFiles);
    // Of 30 file names 8 stay and of 9 addresses 5, which makes the 13. The limits are per
    // pattern: the files, though first in the text, do not crowd out the addresses.
    EXPECT_EQ(entities.size(), 13);
    EXPECT_EQ(entities.filter(QStringLiteral(".py")).size(), 8);
    EXPECT_EQ(entities.filter(QStringLiteral("https://")).size(), 5);
}

TEST(ActivityClassifierTest, TheProjectIsTheFolderHoldingTheFirstPathLikeEntity) {
    struct Case {
        const char* name;
        QString text;
        QString project;
    };
    // The project is the part before the last: Sources/App/main.swift gives App. With an address
    // first, its last folder but one wins over the later path. Names without a slash give an empty
    // project.
    const std::vector<Case> cases{
        {"source path", "open Sources/App/main.swift now", "App"},
        {"web address first",
         "read https://developer.example.com/documentation/swiftui then Sources/App/main.swift",
         "documentation"},
        {"no slash", "main.swift and README.md", ""},
        {"nothing", "", ""},
    };
    const ActivityClassifier classifier;
    for (const Case& each : cases) {
        EXPECT_EQ(classifier.classify({}, {}, each.text).project, each.project) << each.name;
    }
}

} // namespace
} // namespace tolva
