/*
 * Checks how layout options travel between the object and its defaults store. Constructing the
 * options reads the stored values, and a value that can't be read gives that option's default.
 * Setters write to the store and announce the change, and the store reaches its file later, at a
 * flush. Each test works on a file of its own, so a new options object, or a store opened again
 * from that file, shows what was really kept.
 */
#include "defaults_file.h"
#include "support/qt_printers.h"
#include "ui/kit/layout_options.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Position = LayoutOptions::SidebarPosition;
using Alignment = LayoutOptions::PanelAlignment;
using QuickInput = LayoutOptions::QuickInputPosition;

class LayoutOptionsTest : public testing::Test {
protected:
    // The file comes first because the store is opened from it, and it outlives the store on
    // destruction.
    test::DefaultsFile file;
    std::unique_ptr<UserDefaults> defaults = file.open();
};

TEST_F(LayoutOptionsTest, NothingStoredGivesTheDefaultLayoutAndLoadingWritesNothing) {
    const LayoutOptions options(*defaults);
    EXPECT_TRUE(options.activityBarVisible());
    EXPECT_FALSE(options.secondaryActivityBarVisible());
    EXPECT_TRUE(options.primarySidebarVisible());
    EXPECT_FALSE(options.secondarySidebarVisible());
    EXPECT_TRUE(options.panelVisible());
    EXPECT_TRUE(options.statusBarVisible());
    EXPECT_EQ(options.primarySidebarPosition(), Position::right);
    EXPECT_EQ(options.panelAlignment(), Alignment::center);
    EXPECT_EQ(options.quickInputPosition(), QuickInput::center);
    EXPECT_FALSE(options.fullScreenMode());
    EXPECT_FALSE(options.zenMode());
    EXPECT_FALSE(options.centeredLayout());
    // Reading the defaults must not store them, so a run that changes nothing leaves no file
    // behind.
    EXPECT_FALSE(QFileInfo::exists(file.path()));
}

TEST_F(LayoutOptionsTest, StoredTextsMatchExactlyAndAnythingElseFallsBack) {
    // Matching is case-sensitive: "Left" is not "left" and gives the default, right. The same rule
    // turns "Justify" and "centre" into center in the next table.
    const std::pair<const char*, Position> positions[] = {{"left", Position::left},
                                                          {"right", Position::right},
                                                          {"Left", Position::right},
                                                          {"", Position::right}};
    const std::pair<const char*, Alignment> alignments[] = {
        {"left", Alignment::left},       {"right", Alignment::right},   {"center", Alignment::center},
        {"justify", Alignment::justify}, {"centre", Alignment::center}, {"Justify", Alignment::center}};
    const std::pair<const char*, QuickInput> quickInputs[] = {
        {"top", QuickInput::top}, {"center", QuickInput::center}, {"bottom", QuickInput::center}};

    for (const auto& [text, expected] : positions) {
        SCOPED_TRACE(text);
        defaults->set(LayoutOptions::kPrimarySidebarPositionKey, QString::fromLatin1(text));
        // Builds a new object for each text, so the value passes through loading and not through a
        // setter.
        EXPECT_EQ(LayoutOptions(*defaults).primarySidebarPosition(), expected);
    }
    for (const auto& [text, expected] : alignments) {
        SCOPED_TRACE(text);
        defaults->set(LayoutOptions::kPanelAlignmentKey, QString::fromLatin1(text));
        EXPECT_EQ(LayoutOptions(*defaults).panelAlignment(), expected);
    }
    for (const auto& [text, expected] : quickInputs) {
        SCOPED_TRACE(text);
        defaults->set(LayoutOptions::kQuickInputPositionKey, QString::fromLatin1(text));
        EXPECT_EQ(LayoutOptions(*defaults).quickInputPosition(), expected);
    }
}

TEST_F(LayoutOptionsTest, AFlagOfAnotherTypeGivesItsDefault) {
    // Both wrong types are set against the default, so a conversion would show: the text "false"
    // read as a flag would hide the activity bar, which is visible by default, and the number 1
    // would turn on zen mode, which is off.
    defaults->set(LayoutOptions::kActivityBarVisibleKey, QStringLiteral("false"));
    defaults->set(LayoutOptions::kZenModeKey, QJsonValue(1));
    // A real boolean, also opposite to its default, shows that stored flags are read at all.
    defaults->set(LayoutOptions::kPanelVisibleKey, false);
    const LayoutOptions options(*defaults);
    EXPECT_TRUE(options.activityBarVisible());
    EXPECT_FALSE(options.zenMode());
    EXPECT_FALSE(options.panelVisible());
}

TEST_F(LayoutOptionsTest, EveryOptionSurvivesARestartInItsStoredForm) {
    {
        LayoutOptions options(*defaults);
        // Each value set here differs from its default, so an option that failed to be stored
        // would come back changed: the sidebar at right, or the panel and quick input at center.
        options.setActivityBarVisible(false);
        options.setSecondaryActivityBarVisible(true);
        options.setPrimarySidebarVisible(false);
        options.setSecondarySidebarVisible(true);
        options.setPanelVisible(false);
        options.setStatusBarVisible(false);
        options.setPrimarySidebarPosition(Position::left);
        options.setPanelAlignment(Alignment::justify);
        options.setQuickInputPosition(QuickInput::top);
        options.setFullScreenMode(true);
        options.setZenMode(true);
        options.setCenteredLayout(true);
    }
    // What quitting does: the store writes its changes late.
    defaults->flush();
    // A second store opened on the same file sees what was written to it, not what the first one
    // holds in memory.
    const auto reopened = file.open();
    const LayoutOptions next(*reopened);
    EXPECT_FALSE(next.activityBarVisible());
    EXPECT_TRUE(next.secondaryActivityBarVisible());
    EXPECT_FALSE(next.primarySidebarVisible());
    EXPECT_TRUE(next.secondarySidebarVisible());
    EXPECT_FALSE(next.panelVisible());
    EXPECT_FALSE(next.statusBarVisible());
    EXPECT_EQ(next.primarySidebarPosition(), Position::left);
    EXPECT_EQ(next.panelAlignment(), Alignment::justify);
    EXPECT_EQ(next.quickInputPosition(), QuickInput::top);
    EXPECT_TRUE(next.fullScreenMode());
    EXPECT_TRUE(next.zenMode());
    EXPECT_TRUE(next.centeredLayout());

    // Pins the stored form that later runs must be able to read: flags as JSON booleans and
    // choices as lower-case words. Loading matches exactly, so a changed spelling would send
    // existing settings back to their defaults.
    EXPECT_EQ(reopened->value(LayoutOptions::kZenModeKey), QJsonValue(true));
    EXPECT_EQ(reopened->value(LayoutOptions::kPrimarySidebarPositionKey), QJsonValue(QStringLiteral("left")));
    EXPECT_EQ(reopened->value(LayoutOptions::kPanelAlignmentKey), QJsonValue(QStringLiteral("justify")));
    EXPECT_EQ(reopened->value(LayoutOptions::kQuickInputPositionKey), QJsonValue(QStringLiteral("top")));
}

TEST_F(LayoutOptionsTest, AssigningTheCurrentValueStillStoresAndAnnounces) {
    LayoutOptions options(*defaults);
    QSignalSpy zenSpy(&options, &LayoutOptions::zenModeChanged);
    QSignalSpy positionSpy(&options, &LayoutOptions::primarySidebarPositionChanged);
    QSignalSpy changedSpy(&options, &LayoutOptions::changed);

    // Both values equal the defaults already in effect, so a setter that returned early on an
    // unchanged value would leave the store without the key and the spies empty.
    options.setZenMode(false);
    options.setPrimarySidebarPosition(Position::right);

    EXPECT_EQ(defaults->value(LayoutOptions::kZenModeKey), QJsonValue(false));
    EXPECT_EQ(defaults->value(LayoutOptions::kPrimarySidebarPositionKey),
              QJsonValue(QStringLiteral("right")));
    ASSERT_EQ(zenSpy.count(), 1);
    // The first index picks the emission and the second its argument: the signal carries the new
    // value.
    EXPECT_EQ(zenSpy.at(0).at(0).toBool(), false);
    ASSERT_EQ(positionSpy.count(), 1);
    EXPECT_EQ(positionSpy.at(0).at(0).value<Position>(), Position::right);
    // The general signal comes once for each assignment, whichever option it was, so two setters
    // give two.
    EXPECT_EQ(changedSpy.count(), 2);
}

} // namespace
} // namespace tolva
