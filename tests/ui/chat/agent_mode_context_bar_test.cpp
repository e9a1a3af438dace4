/*
 * Exercises a bar of three text fields that are joined into one labelled context string, and the
 * signals its buttons emit. Continue carries that string as its argument, while skip and cancel
 * are only counted. The last test places the bar in a dialog with a default button to see that
 * Return stays inside the fields.
 */
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "ui/chat/agent_mode_context_bar.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class SpecContextBarTest : public testing::Test {
protected:
    // Overwrites all three fields, empty values included, so a bar can be filled again without
    // text left from the previous call.
    void fill(SpecContextBar& bar, const QString& platform, const QString& constraints,
              const QString& libraries) {
        bar.platformField()->setText(platform);
        bar.constraintsField()->setText(constraints);
        bar.librariesField()->setText(libraries);
    }

    // Order matters: the settings path comes from the temporary home and the theme is built from
    // the settings, so each member needs the ones above it. Destruction runs in reverse.
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    ThemeManager theme{defaults};
};

struct ContextCase {
    const char* name;
    QString platform;
    QString constraints;
    QString libraries;
    QString expected;
};

// Each non-blank field becomes one "Label: value" line, joined by a newline with none at the end.
// Trimming stops at a line break: "\n web app\t " loses its trailing tab and space, but the
// leading newline stays and shields the space after it.
TEST_F(SpecContextBarTest, BuildContextKeepsTheFilledFieldsTrimmedAndInOrder) {
    const ContextCase cases[] = {
        {"all empty", "", "", "", ""},
        {"blanks only are left out", " \t ", "\t", "   ", ""},
        {"blank field between filled ones", "macOS", " \t", "MVVM",
         "Platform: macOS\nLibraries/Patterns: MVVM"},
        {"spaces around a value", "  iOS ", "", "", "Platform: iOS"},
        {"tabs trimmed, line breaks and inner spaces kept", "\n web app\t ", "", "", "Platform: \n web app"},
        {"only the third field", "", "", " SwiftUI, MVVM\t", "Libraries/Patterns: SwiftUI, MVVM"},
        {"all three", "CLI", "no dependencies", "async/await",
         "Platform: CLI\nConstraints: no dependencies\nLibraries/Patterns: async/await"},
    };
    SpecContextBar bar(theme);
    for (const ContextCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill(bar, c.platform, c.constraints, c.libraries);
        EXPECT_EQ(bar.buildContext(), c.expected);
    }
}

TEST_F(SpecContextBarTest, EachButtonReportsItsOwnSignal) {
    SpecContextBar bar(theme);
    bar.show();
    // The spies record only what is emitted after they are attached, so they come before the first
    // click.
    QSignalSpy continued(&bar, &SpecContextBar::continued);
    QSignalSpy skipped(&bar, &SpecContextBar::skipped);
    QSignalSpy cancelled(&bar, &SpecContextBar::cancelled);

    // Continue with nothing typed still continues, with no context.
    QTest::mouseClick(bar.continueButton(), Qt::LeftButton);
    fill(bar, " Linux ", "", "Qt");
    QTest::mouseClick(bar.continueButton(), Qt::LeftButton);
    // Stops the test here on a wrong count, because the lines below index both recorded emissions.
    ASSERT_EQ(continued.size(), 2);
    // Qt compares null and empty strings as equal, so this accepts either.
    EXPECT_EQ(continued[0][0].toString(), QString());
    EXPECT_EQ(continued[1][0].toString(), QStringLiteral("Platform: Linux\nLibraries/Patterns: Qt"));

    QTest::mouseClick(bar.skipButton(), Qt::LeftButton);
    EXPECT_EQ(skipped.size(), 1);
    EXPECT_EQ(cancelled.size(), 0);

    EXPECT_EQ(bar.closeButton()->toolTip(), QStringLiteral("Cancel"));
    QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.size(), 1);
    // Unchanged totals show that closing emits cancel alone.
    EXPECT_EQ(continued.size(), 2);
    EXPECT_EQ(skipped.size(), 1);
    // What was typed before closing is gone.
    EXPECT_EQ(bar.buildContext(), QString());
}

TEST_F(SpecContextBarTest, ResetEmptiesTheFieldsForTheNextShowing) {
    SpecContextBar bar(theme);
    fill(bar, "web", "fast", "React");
    bar.reset();
    EXPECT_TRUE(bar.platformField()->text().isEmpty());
    EXPECT_TRUE(bar.constraintsField()->text().isEmpty());
    EXPECT_TRUE(bar.librariesField()->text().isEmpty());
}

// In a dialog an unhandled Return presses the default button; the fields keep it.
TEST_F(SpecContextBarTest, ReturnInAFieldDoesNothing) {
    // The dialog owns the bar and the button through their parent, so neither is deleted by hand.
    // The spies are declared later and are destroyed first.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* bar = new SpecContextBar(theme, &dialog);
    layout->addWidget(bar);
    auto* fallback = new QPushButton(QStringLiteral("Default"), &dialog);
    fallback->setDefault(true);
    layout->addWidget(fallback);
    // The button is not connected to anything that closes the dialog, so this spy is what reveals
    // a leaked Return.
    QSignalSpy defaultPressed(fallback, &QPushButton::clicked);
    QSignalSpy continued(bar, &SpecContextBar::continued);
    QSignalSpy skipped(bar, &SpecContextBar::skipped);
    QSignalSpy cancelled(bar, &SpecContextBar::cancelled);
    dialog.show();

    for (QLineEdit* field : {bar->platformField(), bar->constraintsField(), bar->librariesField()}) {
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("x"));
        QTest::keyClick(field, Qt::Key_Return);
        // The keypad's Enter is a different key code from Return, and a dialog answers both, so
        // both are sent.
        QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
        // The "x" proves that typing reached this field, and that neither key cleared or added
        // text.
        EXPECT_EQ(field->text(), QStringLiteral("x"));
    }
    EXPECT_EQ(continued.size(), 0);
    EXPECT_EQ(skipped.size(), 0);
    EXPECT_EQ(cancelled.size(), 0);
    EXPECT_EQ(defaultPressed.size(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
} // namespace tolva
