// The soul editor over the test's home: byte-exact saves of both scopes, the
// templates against their golden files, the counts, the project's links that lead
// out, and import and export through a scripted file chooser.
#include "core/confined_file.h"
#include "settings_fixture.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "ui/kit/segmented_control.h"
#include "ui/settings/brain_settings_blocks.h"
#include "ui/settings/soul_editor.h"
#include "ui/settings/soul_templates.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAllOrMissing;

// Runs a program, its exit code.
int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    // Closing the input lets a program that reads it see the end at once instead of waiting for
    // more.
    process.closeWriteChannel();
    process.waitForFinished(test::hangBoundMs());
    if (output) {
        *output = process.readAllStandardOutput();
    }
    // An exit code has no meaning after a crash, so -1 stands for that case and cannot be taken
    // for success.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// `size` bytes of short lines.
QByteArray linesOf(qint64 size) {
    // Line breaks replace bytes instead of being added, so the length is exactly `size`, as the
    // limit cases need. They fall at indices 63, 127 and so on: 130 bytes give two breaks and end
    // in two letters. All of it is ASCII, so it is valid UTF-8 at any length.
    QByteArray bytes(size, 'a');
    for (qint64 i = 63; i < size; i += 64) {
        bytes[i] = '\n';
    }
    return bytes;
}

// Each test works on one view at a time, built over a home with a global soul path and a project
// folder inside it. An empty working directory stands for having no project.
class SoulEditorTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    // Only the project folder itself is made. Its .tolva folder is missing at first, so saving a
    // project soul has to create it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(project)); }

    // Assigning the new view destroys the one before, so a reference from an earlier call must not
    // be used after this. Files and recorded choices stay, which is how a test sees what a fresh
    // view reads back.
    SoulSettingsView& show(const QString& workingDirectory) {
        view = std::make_unique<SoulSettingsView>(
            theme, workingDirectory,
            [this](SoulFileChoice choice, QWidget*, std::function<void(const QString&)> chosen) {
                // Each request is recorded, even one that is then cancelled. The answer comes
                // within the click itself, so tests can check the result without waiting. The
                // exchange empties the path as it is handed over, so it serves one request; the
                // next one without a new path counts as cancelled, and the callback is not called.
                choices.append(choice);
                if (!nextChoice.isEmpty()) {
                    chosen(std::exchange(nextChoice, QString()));
                }
            });
        view->show();
        return *view;
    }

    QString globalSoul() const { return h.home.file(QStringLiteral(".tolva/SOUL.md")); }
    QString projectSoul() const { return project + QStringLiteral("/.tolva/SOUL.md"); }
    const QString& standard() const { return SoulTemplates::content(SoulTemplate::standard); }

    // Built from the fixture's home, which belongs to a base class and is therefore ready before
    // this member.
    QString project = h.home.file(QStringLiteral("project"));
    std::unique_ptr<SoulSettingsView> view;
    // Collected over the whole test and not cleared by show(), so first() and last() refer to the
    // test, not to the current view.
    QList<SoulFileChoice> choices;
    // The path the chooser answers with next; empty cancels.
    QString nextChoice;
};

TEST_F(SoulEditorTest, SaveThenReloadGivesTheTextByteForByteInBothScopes) {
    // Each text holds something a careless round trip would change. Qt's text documents, for one,
    // give back a plain line feed for both CRLF and U+2028, so the editor has to preserve more
    // than such a document does.
    const QList<std::pair<const char*, QString>> texts{
        {"CRLF", QStringLiteral("---\r\nname: X\r\n---\r\n\r\nbody\r\n")},
        {"trailing spaces", QStringLiteral("# Rules  \n- one   \n   ")},
        {"no final break", QStringLiteral("# Tone\n\nquiet")},
        {"non-ASCII",
         QStringLiteral("# Identit\u00e4t\n\nZo\u00eb \u2014 \u65e5\u672c \U0001F642\u2028next")},
    };
    for (const Soul::Scope scope : {Soul::Scope::global, Soul::Scope::project}) {
        const QString file = scope == Soul::Scope::global ? globalSoul() : projectSoul();
        for (const auto& [name, text] : texts) {
            SoulSettingsView& editor = show(project);
            // The scope is set before the text, because changing the scope brings that scope's own
            // soul into the editor, and a text set earlier would be replaced.
            editor.setScope(scope);
            editor.setEditorContent(text);
            editor.saveButton().click();
            EXPECT_EQ(editor.statusLine().text(), QStringLiteral("Saved %1 SOUL.md.").arg(rawValue(scope)))
                << name;
            // Written outside both .tolva folders, so the reference copy cannot be mistaken for a
            // soul. cmp then returns 0 only if the two files are identical byte for byte.
            const QString expected = h.home.write(QStringLiteral("expected.md"), text.toUtf8());
            EXPECT_EQ(run(QStringLiteral("cmp"), {expected, file}), 0) << name;
            EXPECT_EQ(editor.editorContent(), text) << name;
            // A new showing reads it back unchanged.
            SoulSettingsView& again = show(project);
            // The view that did the saving has been destroyed by now, so the text can only come
            // from the file.
            again.setScope(scope);
            EXPECT_EQ(again.editorContent(), text) << name;
        }
    }
}

TEST_F(SoulEditorTest, TemplatesAreTheGoldenTextsWithTheirFrontMatter) {
    // The raw value of each template is also part of its file name, so "minimal" is compared with
    // soul-minimal.md. A new template needs a golden file of its own.
    for (const SoulTemplate soulTemplate : SoulTemplates::all()) {
        const QString name = rawValue(soulTemplate);
        const QString golden = test::fixturePath(QStringLiteral("soul-templates/soul-%1.md").arg(name));
        EXPECT_EQ(SoulTemplates::content(soulTemplate).toUtf8(), readAllOrMissing(golden))
            << name.toStdString();
        // Saved unedited, the file is the template and a YAML reader finds the persona.
        SoulSettingsView& editor = show(QString());
        // Without a project the view works on the global soul, so each round overwrites the file
        // the previous one saved.
        editor.setEditorContent(SoulTemplates::content(soulTemplate));
        editor.saveButton().click();
        EXPECT_EQ(run(QStringLiteral("cmp"), {golden, globalSoul()}), 0) << name.toStdString();
        QByteArray frontMatter;
        EXPECT_EQ(
            run(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, yaml; t = open(sys.argv[1], encoding='utf-8').read(); "
                                "m = yaml.safe_load(t.split('---')[1]); print(m['name'], m['version'])"),
                 globalSoul()},
                &frontMatter),
            0);
        // The name and the version are separated by a space and followed by the line break that
        // print adds. Other keys of the front matter are not checked here.
        EXPECT_EQ(frontMatter, QByteArray("Vesko 1\n")) << name.toStdString();
    }
    // Raw values are matched with regard to case, and an unknown one gives no value rather than a
    // default template.
    EXPECT_EQ(fromRaw<SoulTemplate>(u"minimal"), SoulTemplate::minimal);
    EXPECT_EQ(fromRaw<SoulTemplate>(u"Minimal"), std::nullopt);
}

TEST_F(SoulEditorTest, ThePopupListsTheTemplatesInOrderAndChoosingOneOnlyFillsTheEditor) {
    SoulSettingsView& editor = show(QString());
    editor.templatesButton().click();
    ASSERT_NE(editor.templatesPopup(), nullptr);
    QStringList rows;
    // findChildren returns siblings in the order they were added to the parent, so this list
    // follows the rows of the popup. The object names are the raw template values.
    for (const QPushButton* row : editor.templatesPopup()->findChildren<QPushButton*>()) {
        rows.append(row->objectName());
    }
    EXPECT_EQ(rows, (QStringList{"standard", "minimal", "creative", "enterprise"}));
    editor.templatesPopup()->findChild<QPushButton*>(QStringLiteral("creative"))->click();
    // The popup is expected to be gone only after pending events have run, so it is looked up
    // after this call.
    test::SettingsFixture::settle();
    EXPECT_EQ(editor.templatesPopup(), nullptr);
    EXPECT_EQ(editor.editorContent(), SoulTemplates::content(SoulTemplate::creative));
    // Choosing a template is like typing it: no file appears and no status is shown until the user
    // saves.
    EXPECT_FALSE(QFile::exists(globalSoul()));
    EXPECT_TRUE(editor.statusLine().isHidden());
}

TEST_F(SoulEditorTest, CountsWordsAndUserPerceivedCharacters) {
    struct Case {
        const char* name;
        QString text;
        qsizetype words;
        qsizetype characters;
    };
    // Characters are counted as a reader sees them, not as UTF-16 units. "a  b\nc" has three words
    // and six characters, as both spaces and the break count. The emoji sequence takes five units,
    // two for each emoji and one for the joiner, but counts as one character; with the space and
    // "ok" that makes four.
    const QList<Case> cases{
        {"two spaces and a break", QStringLiteral("a  b\nc"), 3, 6},
        {"empty", QString(), 0, 0},
        {"blanks only", QStringLiteral(" \n\t "), 0, 4},
        {"CRLF is one character", QStringLiteral("a\r\nb"), 2, 3},
        {"line separator", QStringLiteral("a\u2028b"), 2, 3},
        {"paragraph separator and NEL", QStringLiteral("a\u2029b\u0085c"), 3, 5},
        {"emoji ZWJ sequence", QStringLiteral("\U0001F469\u200D\U0001F4BB ok"), 2, 4},
    };
    SoulSettingsView& editor = show(QString());
    for (const Case& c : cases) {
        EXPECT_EQ(SoulEditorCounts::words(c.text), c.words) << c.name;
        EXPECT_EQ(SoulEditorCounts::characters(c.text), c.characters) << c.name;
        // The same numbers are checked again through the label, so the counting functions and what
        // the editor displays cannot drift apart.
        editor.setEditorContent(c.text);
        EXPECT_EQ(editor.counts().text(),
                  QStringLiteral("%1 words \u00b7 %2 chars").arg(c.words).arg(c.characters))
            << c.name;
        // Save needs more than blanks.
        EXPECT_EQ(editor.saveButton().isEnabled(), !c.text.trimmed().isEmpty()) << c.name;
    }
}

TEST_F(SoulEditorTest, AProjectSoulThatLeadsOutOfTheProjectIsNeitherShownNorWritten) {
    const QString outside = h.home.write(QStringLiteral("outside/SOUL.md"), "secret persona");
    struct Case {
        const char* name;
        QString link;
        QString target;
        // A SOUL.md link is there to delete; through a .tolva link nothing is.
        bool deletable;
    };
    // The target is called SOUL.md in a folder of its own so that both links lead to it: the first
    // directly, the second because project/.tolva/SOUL.md then resolves to outside/SOUL.md.
    const QList<Case> cases{
        {"SOUL.md links out", projectSoul(), outside, true},
        {".tolva links out", project + QStringLiteral("/.tolva"), h.home.file(QStringLiteral("outside")),
         false},
    };
    for (const Case& c : cases) {
        // The first case leaves a real .tolva folder behind, and it has to go before the second
        // case can put a link of that name in its place.
        QDir(project + QStringLiteral("/.tolva")).removeRecursively();
        QFile::remove(project + QStringLiteral("/.tolva"));
        // Makes the folder that holds the link: .tolva in the first case, the project folder
        // itself in the second.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.link).path()));
        ASSERT_TRUE(QFile::link(c.target, c.link)) << c.name;

        SoulSettingsView& editor = show(project);
        editor.setScope(Soul::Scope::project);
        // The editor falls back to the standard template, as it does for a missing soul, so the
        // text outside the project is not shown.
        EXPECT_EQ(editor.editorContent(), standard()) << c.name;
        // In the first case the link itself lies in the project and counts as an existing soul,
        // although its content is refused. In the second nothing inside the project could be
        // removed, so no deletion is offered.
        EXPECT_EQ(editor.currentSoulExists(), c.deletable) << c.name;
        EXPECT_EQ(editor.deleteButton().isHidden(), !c.deletable) << c.name;

        editor.setEditorContent(QStringLiteral("overwritten"));
        editor.saveButton().click();
        // The save is refused with a message. Following the link would have written "overwritten"
        // into the outside file.
        EXPECT_EQ(editor.statusLine().text(), SoulSettingsView::kSaveFailedText) << c.name;
        EXPECT_EQ(readAllOrMissing(outside), QByteArray("secret persona")) << c.name;

        // Called directly, since the button is hidden in the second case. It also skips the
        // confirmation, so the outcome can be checked at once.
        editor.deleteSoul();
        EXPECT_EQ(readAllOrMissing(outside), QByteArray("secret persona")) << c.name;
        EXPECT_EQ(editor.statusLine().text(), c.deletable
                                                  ? QStringLiteral("Deleted project SOUL.md.")
                                                  : QStringLiteral("Couldn't delete project SOUL.md."))
            << c.name;
        // Deleting removes the link and not what it points to. The .tolva link stays where it is,
        // because it is not the soul.
        EXPECT_EQ(QFileInfo(c.link).isSymLink(), !c.deletable) << c.name;
        EXPECT_TRUE(editor.deleteButton().isHidden()) << c.name;
    }
}

TEST_F(SoulEditorTest, DeleteAsksFirstWithCancelAsTheDefault) {
    h.home.write(QStringLiteral(".tolva/SOUL.md"), "mine");
    SoulSettingsView& editor = show(QString());
    EXPECT_EQ(editor.editorContent(), QStringLiteral("mine"));
    EXPECT_EQ(editor.activeLine().text(), QStringLiteral("Global soul active"));
    // This only opens the confirmation; the file is still there until a button of the box is
    // clicked.
    editor.deleteButton().click();
    QMessageBox* alert = editor.deleteConfirmation();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(),
              QStringLiteral("This will remove the global SOUL.md file. You can always recreate it."));
    ASSERT_NE(alert->defaultButton(), nullptr);
    // The role is checked rather than the label. With this default, pressing Enter by reflex
    // cancels and keeps the file.
    EXPECT_EQ(alert->buttonRole(alert->defaultButton()), QMessageBox::RejectRole);
    alert->defaultButton()->click();
    test::SettingsFixture::settle();
    EXPECT_TRUE(QFile::exists(globalSoul()));

    editor.deleteButton().click();
    for (QAbstractButton* button : editor.deleteConfirmation()->buttons()) {
        // The deleting button is found by its role, so the test does not depend on its text. The
        // break is needed because the loop condition asks for the confirmation box again, and
        // after the click it may be gone.
        if (editor.deleteConfirmation()->buttonRole(button) == QMessageBox::DestructiveRole) {
            button->click();
            break;
        }
    }
    test::SettingsFixture::settle();
    EXPECT_FALSE(QFile::exists(globalSoul()));
    EXPECT_EQ(editor.statusLine().text(), QStringLiteral("Deleted global SOUL.md."));
    // With the file gone the editor shows the standard template again, and neither the active line
    // nor the delete button suggests that a soul exists.
    EXPECT_EQ(editor.editorContent(), standard());
    EXPECT_EQ(editor.activeLine().text(), QStringLiteral("No global soul configured"));
    EXPECT_TRUE(editor.deleteButton().isHidden());
}

TEST_F(SoulEditorTest, ImportReadsSmallUtf8FilesOnlyAndWritesNoSoul) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool imported;
    };
    // The limit is inclusive: exactly kMaxTextBytes is read, one byte more is refused. In
    // "caf\xe9" the last byte would have to start a longer UTF-8 sequence, so the file is refused
    // as a whole instead of being read with a replacement character.
    const QList<Case> cases{
        {"plain text without front matter", "just words\r\n", true},
        {"as large as a soul may be", linesOf(ConfinedFile::kMaxTextBytes), true},
        {"one byte over", linesOf(ConfinedFile::kMaxTextBytes + 1), false},
        {"not UTF-8", "caf\xe9", false},
    };
    for (const Case& c : cases) {
        // A fresh view for each case, so after a refused file the editor must hold the standard
        // template and not the text of the case before.
        SoulSettingsView& editor = show(QString());
        nextChoice = h.home.write(QStringLiteral("import/chosen.txt"), c.bytes);
        editor.importButton().click();
        EXPECT_EQ(editor.statusLine().text(),
                  c.imported ? QStringLiteral("Imported from chosen.txt") : SoulSettingsView::kReadFailedText)
            << c.name;
        // Compared as bytes, so the CRLF of the first case has to survive the import.
        EXPECT_EQ(editor.editorContent().toUtf8(), c.imported ? c.bytes : standard().toUtf8()) << c.name;
        EXPECT_FALSE(QFile::exists(globalSoul())) << c.name;
    }
    EXPECT_EQ(choices.first(), SoulFileChoice::importFrom);

    // Cancelled: nothing changes.
    SoulSettingsView& editor = show(QString());
    // The last path was used up in the loop, so the chooser does not call back and the click
    // counts as cancelled.
    editor.importButton().click();
    EXPECT_TRUE(editor.statusLine().isHidden());
    EXPECT_EQ(editor.editorContent(), standard());
}

TEST_F(SoulEditorTest, ExportWritesTheEditorTextOrSaysWhyNot) {
    SoulSettingsView& editor = show(QString());
    // This text was not saved anywhere, so the exported file shows that export takes what the
    // editor holds, including the CRLF and the non-ASCII letter.
    editor.setEditorContent(QStringLiteral("unsaved \u00e9\r\n"));
    nextChoice = h.home.file(QStringLiteral("export/SOUL.md"));
    ASSERT_TRUE(QDir().mkpath(h.home.file(QStringLiteral("export"))));
    editor.exportButton().click();
    EXPECT_EQ(choices.last(), SoulFileChoice::exportTo);
    EXPECT_EQ(editor.statusLine().text(), QStringLiteral("Exported to SOUL.md"));
    EXPECT_EQ(readAllOrMissing(h.home.file(QStringLiteral("export/SOUL.md"))),
              QStringLiteral("unsaved \u00e9\r\n").toUtf8());
    EXPECT_FALSE(QFile::exists(globalSoul()));

    // Into a folder that is a plain file.
    h.home.write(QStringLiteral("blocked"), "file");
    // No file can be made below a path that is itself a file, so opening the target has to fail.
    nextChoice = h.home.file(QStringLiteral("blocked/SOUL.md"));
    editor.exportButton().click();
    // Only the start of the message is fixed; what follows is the reason for the failure.
    EXPECT_TRUE(editor.statusLine().text().startsWith(QStringLiteral("Failed to export: ")))
        << editor.statusLine().text().toStdString();
}

TEST_F(SoulEditorTest, WithoutAProjectOnlyTheGlobalScopeIsOffered) {
    SoulSettingsView& editor = show(QString());
    EXPECT_FALSE(editor.scopePicker().isEnabled());
    EXPECT_TRUE(editor.scopeHint().isHidden());
    // Scope project without a folder: the hint, and Save fails.
    editor.setScope(Soul::Scope::project);
    // The scope can still be set in code while the picker is disabled, so the view has to cope
    // with a project scope that has no folder. Save stays clickable, because the editor holds
    // text, and it reports the failure instead of choosing another place.
    EXPECT_FALSE(editor.scopeHint().isHidden());
    EXPECT_EQ(editor.activeLine().text(), QStringLiteral("No project soul configured"));
    editor.saveButton().click();
    EXPECT_EQ(editor.statusLine().text(), SoulSettingsView::kSaveFailedText);
}

TEST_F(SoulEditorTest, TheSettingsWindowsSoulTabIsTheEditorForTheChatsFolder) {
    h.home.write(QStringLiteral("project/.tolva/SOUL.md"), "project soul");
    // Set before the window is opened, so the tab is built with the project folder and offers both
    // scopes.
    viewModel().setWorkingDirectory(project);
    open(SettingsTab::soul);
    auto& editor = tab<SoulSettingsView>();
    EXPECT_TRUE(editor.scopePicker().isEnabled());
    // Goes through the picker rather than setScope(), so it also checks that the second segment is
    // wired to the project scope.
    editor.scopePicker().segment(1)->click();
    EXPECT_EQ(editor.editorContent(), QStringLiteral("project soul"));
    EXPECT_EQ(editor.activeLine().text(), QStringLiteral("Project soul active"));
}

} // namespace
} // namespace tolva
