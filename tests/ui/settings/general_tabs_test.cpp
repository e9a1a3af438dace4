// The Notifications, Shortcuts, Updates, Data and About tabs: what they show
// and what each control stores or hands on.
#include "core/app_version.h"
#include "engine/conversation_file_panels.h"
#include "settings_fixture.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/general_tabs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::ElementsAre;

// Opens the general tabs through the settings fixture, works their controls and compares labels,
// stored defaults and callbacks with what is expected. Inputs such as the focus flag, the website,
// the application version and the file panel's answer are set before the tab opens or the button
// is clicked, so that they are in place when needed. The data tests also build DataTab directly
// from a set of callbacks, which lets them leave one out or point import at a second view model.
class GeneralTabsTest : public ::testing::Test, protected test::SettingsFixture {};

TEST_F(GeneralTabsTest, SwitchesShowTheirDefaultsAndStoreOnlyWhenFlipped) {
    const struct {
        SettingsTab tab;
        QString key;
        bool fallback;
    } cases[] = {
        {SettingsTab::notifications, QStringLiteral("AllowSystemNotifications"), true},
        {SettingsTab::notifications, QStringLiteral("NotificationSoundEnabled"), true},
        {SettingsTab::notifications, QStringLiteral("ShowMenuBarExtra"), false},
    };
    // The counter pairs each case with the switch at the same position, so the table must follow
    // the order of switches(): ShowMenuBarExtra is the third case and is checked against index 2.
    for (int i = 0; const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        open(c.tab);
        ToggleSwitch* control = tab<NotificationsTab>().switches().at(i++);
        EXPECT_EQ(control->isChecked(), c.fallback);
        // Checked before the click, because merely showing a fallback must not write it. The click
        // then stores the opposite: a fallback of true ends up as a stored false.
        EXPECT_FALSE(h.defaults.contains(c.key));
        control->click();
        EXPECT_EQ(h.defaults.boolean(c.key), !c.fallback);
    }
}

TEST_F(GeneralTabsTest, TheFocusRowFollowsTheDesktopWhenTheTabIsBuilt) {
    open(SettingsTab::notifications);
    EXPECT_EQ(tab<NotificationsTab>().focusTitle().text(), QStringLiteral("No Focus Active"));
    EXPECT_TRUE(tab<NotificationsTab>().focusBadge().isHidden());
    // The old window goes first, so the next open has to build the tab again and meet the changed
    // flag.
    window.reset();
    focusActive = true;
    open(SettingsTab::notifications);
    EXPECT_EQ(tab<NotificationsTab>().focusTitle().text(), QStringLiteral("Focus Active"));
    EXPECT_FALSE(tab<NotificationsTab>().focusBadge().isHidden());
}

TEST_F(GeneralTabsTest, ShortcutsAreNamedAsThisDesktopNamesKeys) {
    QStringList keys;
    for (const ShortcutsTab::Row& row : ShortcutsTab::rows()) {
        keys.append(row.keys);
    }
    // ElementsAre fixes the order as well as the names, and its six entries match the six row
    // widgets counted below.
    EXPECT_THAT(keys, ElementsAre("Ctrl+N", "Ctrl+,", "Ctrl+.", "Ctrl+L", "Ctrl+\\", "Ctrl+E"));
    open(SettingsTab::shortcuts);
    EXPECT_EQ(window->tabContent()->findChildren<QWidget*>(QStringLiteral("ShortcutRow")).size(), 6);
}

TEST_F(GeneralTabsTest, TheUpdateCheckIsLeftToThePackageManager) {
    open(SettingsTab::updates);
    EXPECT_FALSE(tab<UpdatesTab>().checkButton().isEnabled());
    EXPECT_EQ(tab<UpdatesTab>().checkButton().toolTip(),
              QStringLiteral("Not available here: Tolva is updated by your package manager."));
    EXPECT_EQ(tab<UpdatesTab>().packageManagerNote().text(),
              QStringLiteral("Tolva is updated by your package manager."));
    // Nothing checks at launch either, so no switch offers it.
    EXPECT_TRUE(tab<UpdatesTab>().findChildren<ToggleSwitch*>().isEmpty());
    // It looks as it is: its white label and symbol faded, as on every button that
    // cannot be pressed.
    QAbstractButton& check = tab<UpdatesTab>().checkButton();
    // Returns the brightest value that all three channels of one pixel reach. Taking the minimum
    // per pixel keeps a strongly coloured fill from passing as white: (0, 120, 255) scores 0,
    // while pure white scores 255.
    const auto whitest = [&check] {
        const QImage image = check.grab().toImage();
        int found = 0;
        // Inside its rounded corners, where only its own fill and ink lie.
        for (int y = 5; y < image.height() - 5; ++y) {
            for (int x = 5; x < image.width() - 5; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                found = std::max({found, std::min({pixel.red(), pixel.green(), pixel.blue()})});
            }
        }
        return found;
    };
    EXPECT_LT(whitest(), 230);
    // Enabling the button by hand is the counter-check: it shows that the label does reach near
    // white when not faded, so the low value above comes from the disabled state.
    check.setEnabled(true);
    EXPECT_GE(whitest(), 250);
}

TEST_F(GeneralTabsTest, ExportThenImportThroughThePanelsReadsBackEqual) {
    const QString file = h.home.file(QStringLiteral("exports/all.json"));
    open(SettingsTab::data);
    DataTab& data = tab<DataTab>();
    ASSERT_NE(data.exportJSONButton(), nullptr);

    // Cancelled: nothing is written.
    h.filePanels.answer = std::nullopt;
    data.exportJSONButton()->click();
    EXPECT_FALSE(QFileInfo::exists(file));
    h.filePanels.answer = file;
    data.exportJSONButton()->click();
    ASSERT_TRUE(QFileInfo::exists(file));
    h.filePanels.answer = h.home.file(QStringLiteral("exports/all.md"));
    data.exportMarkdownButton()->click();
    EXPECT_TRUE(QFileInfo::exists(*h.filePanels.answer));
    // Three clicks give three panels: index 0 is the cancelled export, 1 the JSON one and 2 the
    // Markdown one. The assert ends the test before the indexing below if a panel is missing.
    ASSERT_EQ(h.filePanels.shown.size(), 3);
    EXPECT_EQ(h.filePanels.shown[1].defaultName, QStringLiteral("tolva-conversations.json"));
    EXPECT_EQ(h.filePanels.shown[2].allowedType, FilePanelRequest::FileType::plainText);

    // Another history imports what this one exported.
    test::ViewModelHarness other;
    ChatViewModel& importer = other.start();
    // Taken before the import, since the last check expects these conversations first and the
    // imported ones after them.
    const QList<Conversation> own = test::listedConversations(importer);
    // The two export callbacks do nothing but are still set, because a tab with an empty callback
    // offers no buttons at all.
    DataTab importing({[] {}, [] {}, [&importer] { importer.runImportPanel(); }}, theme);
    other.filePanels.answer = file;
    importing.importButton()->click();
    EXPECT_EQ(other.filePanels.shown.last().kind, FilePanelRequest::Kind::open);
    EXPECT_EQ(test::listedConversations(importer), own + test::listedConversations(viewModel()));
}

TEST_F(GeneralTabsTest, DataWithoutEveryActionOffersNone) {
    // Only the import callback is empty, yet the export buttons must be missing too: the tab
    // offers its actions together or not at all.
    const ConversationFileActions partial{[] {}, [] {}, {}};
    const DataTab data(partial, theme);
    EXPECT_EQ(data.exportJSONButton(), nullptr);
    EXPECT_EQ(data.importButton(), nullptr);
    QStringList texts;
    for (const QLabel* label : data.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(DataTab::kUnavailableText));
}

TEST_F(GeneralTabsTest, AboutShowsTheVersionAndALinkOnlyForAValidAddress) {
    const struct {
        QString version;
        QUrl website;
        QString shown;
        bool link;
    } cases[] = {
        {QString(), QUrl(), QStringLiteral("Version ") + AppVersion::built(), false},
        {QStringLiteral("2.3.1"), QUrl(QStringLiteral("https://tolva.example/")),
         QStringLiteral("Version 2.3.1"), true},
        {QStringLiteral("2.3.1"), QUrl(QStringLiteral("not an address")), QStringLiteral("Version 2.3.1"),
         false},
    };
    // The application version belongs to the whole process, so it is put back after the loop. The
    // checks inside are EXPECTs, which do not leave the test early and skip that.
    const QString before = QCoreApplication::applicationVersion();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        QCoreApplication::setApplicationVersion(c.version);
        website = c.website;
        open(SettingsTab::about);
        EXPECT_EQ(tab<AboutTab>().version().text(), c.shown);
        // Comparing with the flag covers both directions: the empty URL and the text without a
        // scheme must give a null link, the full address a real one.
        EXPECT_EQ(tab<AboutTab>().websiteLink() != nullptr, c.link);
    }
    QCoreApplication::setApplicationVersion(before);
}

TEST_F(GeneralTabsTest, RestartOnboardingStoresAndClosesOnlyTheSettingsWindow) {
    open(SettingsTab::about);
    // A second visible window, there to show that the click closes the settings window alone and
    // not the application's other windows.
    QWidget other;
    other.show();
    ASSERT_NE(tab<AboutTab>().restartButton(), nullptr);
    tab<AboutTab>().restartButton()->click();
    EXPECT_EQ(onboardingRestarts, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(other.isVisible());
}

} // namespace
} // namespace tolva
