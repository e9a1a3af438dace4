// The Skills tab and its sheets over the skill folders of the test's home.
#include "core/skills_settings_storage.h"
#include "core/skills_store.h"
#include "settings_fixture.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/skill_sheets.h"
#include "ui/settings/skills_tab.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using test::readAllOrMissing;

// The front matter as a YAML reader sees it: "key=value" lines.
QString yamlFrontMatter(const QString& path) {
    // Splitting on "---" and taking the second piece works because the file starts with the
    // marker, so the first piece is empty. Keys come out in file order, joined with ";", which
    // lets a comparison check their order too. A value that itself held "---" would be cut there.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, yaml\n"
                                 "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                 "meta = yaml.safe_load(text.split('---')[1])\n"
                                 "print(';'.join(f'{k}={v}' for k, v in meta.items()), end='')"),
                  path});
    // The wait is bounded so that a hung interpreter fails the test instead of stalling it.
    // Standard error is added to the result below, so a YAML error shows up in the failed
    // comparison with its traceback rather than as an empty string.
    EXPECT_TRUE(python.waitForFinished(test::hangBoundMs()));
    return QString::fromUtf8(python.readAllStandardOutput()) +
           QString::fromUtf8(python.readAllStandardError());
}

// Skills are found here by ids of the form "global:" plus the folder name. A skill is on when its
// id is in the stored allowlist, so tests can set the state either through the tab's switches or
// by writing the allowlist directly.
class SkillsTabTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    // Runs before any test body, so the seeded mark is in place before the first tab is opened.
    SkillsTabTest() {
        // Seeded already, and empty: the defaults do not muddle the counts.
        h.defaults.set(SkillsSettingsStorage::kHasSeededKey, true);
        SkillsSettingsStorage::storeAllowlist({}, h.defaults);
    }
    // Tests call this again after changing defaults or files directly and expect the returned tab
    // to show the new state. Take the new reference then, rather than going on with an earlier
    // one.
    SkillsTab& openTab() {
        open(SettingsTab::skills);
        return tab<SkillsTab>();
    }
    QString skillFile(const QString& folder) const {
        return h.home.file(QStringLiteral(".tolva/skills/") + folder + QStringLiteral("/SKILL.md"));
    }
    void writeSkill(const QString& folder, const QByteArray& text) {
        h.home.write(QStringLiteral(".tolva/skills/") + folder + QStringLiteral("/SKILL.md"), text);
    }
    // The sheet is dereferenced right after the click, so the click has to open it at once. The
    // reference is good only while the sheet stays open: a successful create closes it, a refused
    // one leaves it usable.
    AddSkillSheet& addSheet(SkillsTab& tab, const QString& name) {
        tab.addSkillButton().click();
        AddSkillSheet& sheet = *tab.addSheet();
        sheet.nameField().setText(name);
        return sheet;
    }
};

TEST(SkillFolderNames, FromTypedNames) {
    // The name is trimmed and lower-cased, each space becomes a hyphen, and other characters that
    // are not letters or digits are dropped: "  My Skill_2 " loses its outer blanks and its
    // underscore and gives "my-skill2". Runs of hyphens are not merged, a tab is dropped rather
    // than turned into a hyphen, letters outside ASCII stay, and a name with nothing usable gives
    // an empty string.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  My Skill_2 "), QStringLiteral("my-skill2")},
        {QStringLiteral("a  b"), QStringLiteral("a--b")},
        {QStringLiteral("!!!"), QString()},
        {QStringLiteral("Überprüfung 3"), QStringLiteral("überprüfung-3")},
        {QStringLiteral("a\tb"), QStringLiteral("ab")},
    };
    for (const auto& [name, folder] : cases) {
        EXPECT_EQ(AddSkillSheet::folderName(name), folder) << name.toStdString();
    }
}

TEST_F(SkillsTabTest, CreatingASkillWritesATemplateAYamlReaderAccepts) {
    SkillsTab& tab = openTab();
    // The hint for an empty list has to be looked up before the skill is created, as it belongs to
    // the empty state.
    EXPECT_NE(tab.findChild<QWidget*>(QStringLiteral("NoSkills")), nullptr);
    AddSkillSheet& sheet = addSheet(tab, QStringLiteral("  My Skill_2 "));
    // No project is opened in this test, so there is no second scope to pick, and the new skill
    // gets a "global:" id below.
    EXPECT_FALSE(sheet.scopePicker().isEnabled());
    sheet.createButton().click();
    // The sheet is expected to be gone only once pending events have run. From here on the
    // reference to it must not be used.
    settle();
    EXPECT_EQ(tab.addSheet(), nullptr);

    // Only the folder name is normalised. The name in the front matter keeps its capitals and
    // underscore and loses just the outer blanks. Comparing the whole string also shows that the
    // template has these two keys and no others.
    EXPECT_EQ(yamlFrontMatter(skillFile(QStringLiteral("my-skill2"))),
              QStringLiteral("name=My Skill_2;description=Instructions for My Skill_2."));
    // An assertion that stops the test, because first() on an empty list is not allowed.
    ASSERT_EQ(tab.skills().size(), 1);
    EXPECT_EQ(tab.skills().first().id, QStringLiteral("global:my-skill2"));
    // Listed, switched off, and editable.
    ASSERT_NE(tab.skillSwitch(QStringLiteral("global:my-skill2")), nullptr);
    // The allowlist was stored empty and creating a skill does not add its id, so a new skill
    // reaches no prompt until somebody switches it on.
    EXPECT_FALSE(tab.skillSwitch(QStringLiteral("global:my-skill2"))->isChecked());
    EXPECT_NE(tab.editButton(QStringLiteral("global:my-skill2")), nullptr);
}

TEST_F(SkillsTabTest, CreateFailuresKeepTheSheetOpenAndTheFilesAsTheyWere) {
    // The body "mine" and the missing description differ from what the template would write, so an
    // overwrite could not go unnoticed in the byte comparison below.
    writeSkill(QStringLiteral("deploy"), "---\nname: Deploy\n---\nmine");
    const QByteArray before = readAllOrMissing(skillFile(QStringLiteral("deploy")));
    SkillsTab& tab = openTab();

    AddSkillSheet& sheet = addSheet(tab, QStringLiteral("   "));
    // There are two separate checks. A name of blanks alone disables the button, while "!!!" is
    // not blank and leaves it enabled; that one is refused on the click, when the folder name
    // comes out empty.
    EXPECT_FALSE(sheet.createButton().isEnabled());
    sheet.nameField().setText(QStringLiteral("!!!"));
    // Stops the test if it fails: click() on a disabled button does nothing, and the error check
    // after it would then report the wrong cause.
    ASSERT_TRUE(sheet.createButton().isEnabled());
    sheet.createButton().click();
    EXPECT_EQ(sheet.errorText(), AddSkillSheet::kNoUsableNameText);

    sheet.nameField().setText(QStringLiteral("Deploy"));
    sheet.createButton().click();
    // The message quotes the folder name "deploy", not the typed "Deploy", since the clash is
    // between folders.
    EXPECT_EQ(sheet.errorText(), QStringLiteral("A skill named \"deploy\" already exists."));
    EXPECT_EQ(readAllOrMissing(skillFile(QStringLiteral("deploy"))), before);
    // It must be the same sheet object, not a reopened one: the user can correct the name in
    // place, and the steps below go on using this reference.
    EXPECT_EQ(tab.addSheet(), &sheet);

    // The skills folder is a plain file: nothing can be made under it.
    QDir(h.home.file(QStringLiteral(".tolva/skills"))).removeRecursively();
    // The folder has to be removed first, because a file cannot be written where a directory
    // stands. "Fresh" is then a usable name with no clash, so only the failure to create the
    // folder is left to report.
    h.home.write(QStringLiteral(".tolva/skills"), "not a folder");
    sheet.nameField().setText(QStringLiteral("Fresh"));
    sheet.createButton().click();
    EXPECT_EQ(sheet.errorText(), AddSkillSheet::kNotCreatedText);
    EXPECT_EQ(readAllOrMissing(h.home.file(QStringLiteral(".tolva/skills"))), QByteArray("not a folder"));
}

TEST_F(SkillsTabTest, AnEditKeepsOtherKeysAndTheBodyAsTyped) {
    // The extra keys stand on both sides of the description, so the order in which the saved file
    // puts them back can be checked.
    writeSkill(QStringLiteral("notes"),
               "---\nname: Notes\nlicense: MIT\ndescription: Old\nversion: 2\n---\n\nOld body");
    // Switched on beforehand, so that the last check can tell whether saving an edit loses the
    // switch.
    h.defaults.setStringList(SkillsSettingsStorage::kAllowlistKey, {QStringLiteral("global:notes")});
    SkillsTab& tab = openTab();
    ASSERT_NE(tab.editButton(QStringLiteral("global:notes")), nullptr);
    tab.editButton(QStringLiteral("global:notes"))->click();
    EditSkillSheet& sheet = *tab.editSheet();
    // The blank line between the closing "---" and the body is a separator, not part of the
    // prompt, so the editor leaves it out.
    EXPECT_EQ(sheet.promptEditor().toPlainText(), QStringLiteral("Old body"));

    // The sheet has to stay open through this click, as the same reference is used for the real
    // save below.
    sheet.nameField().clear();
    sheet.saveButton().click();
    EXPECT_FALSE(sheet.saveButton().isEnabled());

    sheet.nameField().setText(QStringLiteral("  Notes v2 "));
    sheet.descriptionField().setText(QStringLiteral(" New "));
    sheet.promptEditor().setPlainText(QStringLiteral("\n\n  Indented body  \n"));
    sheet.saveButton().click();
    settle();
    EXPECT_EQ(tab.editSheet(), nullptr);
    // Name and description are trimmed and come first, then the other keys in their old order. The
    // body is kept untrimmed. Of the four line breaks after "---", the first ends that line, the
    // second is the separating blank line, and the last two are the ones typed at the start of the
    // body.
    EXPECT_EQ(readAllOrMissing(skillFile(QStringLiteral("notes"))),
              QByteArray("---\nname: Notes v2\ndescription: New\nlicense: MIT\nversion: 2\n---\n\n\n\n  "
                         "Indented body  \n"));
    EXPECT_EQ(yamlFrontMatter(skillFile(QStringLiteral("notes"))),
              QStringLiteral("name=Notes v2;description=New;license=MIT;version=2"));
    // Same folder, same id, still on.
    ASSERT_EQ(tab.skills().size(), 1);
    // The id comes from the folder, not from the displayed name. That is why a rename keeps the
    // allowlist entry "global:notes" valid and the skill switched on.
    EXPECT_EQ(tab.skills().first().name, QStringLiteral("Notes v2"));
    EXPECT_TRUE(tab.skillSwitch(QStringLiteral("global:notes"))->isChecked());
}

TEST_F(SkillsTabTest, PackCountsAndSwitches) {
    // A pack is chosen by size, so the test names none. The iterator is compared with end() from a
    // second call and used to the end of the test, so builtInPacks() has to return a reference to
    // one lasting list.
    const auto pack = std::ranges::find_if(SkillPack::builtInPacks(),
                                           [](const SkillPack& p) { return p.skillBaseIds.size() >= 5; });
    ASSERT_NE(pack, SkillPack::builtInPacks().end());
    QStringList ids;
    // Only these five skills get a folder. The totals below count skills that are present, so they
    // read "/5" even if the pack lists more.
    for (const QString& baseId : pack->skillBaseIds.first(5)) {
        writeSkill(baseId, "---\nname: " + baseId.toUtf8() + "\n---\nbody");
        ids.append(QStringLiteral("global:") + baseId);
    }
    // The count is shown only for a partly enabled pack: none and all five both give an empty
    // text, two give "2/5". The pack's switch is on only when all are on, so at "4/5" it is still
    // off.
    const struct {
        int enabled;
        QString count;
        bool on;
    } cases[] = {{0, QString(), false},
                 {2, QStringLiteral("2/5"), false},
                 {4, QStringLiteral("4/5"), false},
                 {5, QString(), true}};
    for (const auto& [enabled, count, on] : cases) {
        SCOPED_TRACE(enabled);
        h.defaults.setStringList(SkillsSettingsStorage::kAllowlistKey, ids.first(enabled));
        SkillsTab& tab = openTab();
        EXPECT_EQ(tab.packCountText(pack->id), count);
        EXPECT_EQ(tab.packSwitch(pack->id)->isChecked(), on);
    }

    // Switching the pack on enables the rest; the count goes.
    h.defaults.setStringList(SkillsSettingsStorage::kAllowlistKey, ids.first(2));
    SkillsTab& tab = openTab();
    // From a partial state the click leads to on, not off. Two ids were stored and three are
    // added, and the set comparison proves that nothing else came in.
    tab.packSwitch(pack->id)->click();
    EXPECT_TRUE(tab.packSwitch(pack->id)->isChecked());
    EXPECT_EQ(tab.packCountText(pack->id), QString());
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(h.defaults), QSet<QString>(ids.cbegin(), ids.cend()));

    // One skill off: the pack shows 4/5. An id another writer stored meanwhile survives.
    SkillsSettingsStorage::storeAllowlist(
        SkillsSettingsStorage::loadAllowlist(h.defaults) + QSet{QStringLiteral("global:other")}, h.defaults);
    // The extra id was stored after this tab was built. The click must therefore change the list
    // as it is stored now; writing back a copy the tab had kept would lose "global:other".
    tab.skillSwitch(ids.first())->click();
    EXPECT_EQ(tab.packCountText(pack->id), QStringLiteral("4/5"));
    EXPECT_FALSE(tab.packSwitch(pack->id)->isChecked());
    EXPECT_TRUE(SkillsSettingsStorage::loadAllowlist(h.defaults).contains(QStringLiteral("global:other")));
    EXPECT_FALSE(SkillsSettingsStorage::loadAllowlist(h.defaults).contains(ids.first()));

    // The pack off takes every one of its skills off, and only those.
    tab.packSwitch(pack->id)->click();
    // Two clicks are needed: the first takes the pack from 4/5 to fully on, and this one takes it
    // off.
    tab.packSwitch(pack->id)->click();
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(h.defaults),
              (QSet<QString>{QStringLiteral("global:other")}));
}

// Switched on in project A, a project skill reaches A's prompts and no other
// project's, however alike their skill folders; an entry of the older form,
// which named the folder alone, switches on nothing.
TEST_F(SkillsTabTest, AProjectSkillSwitchedOnInOneProjectStaysOutOfAnother) {
    // Both projects have a skill folder called "deploy", so both skills have the id
    // "project:deploy" and only the project's path can tell them apart.
    const QString a = h.home.file(QStringLiteral("work/a"));
    const QString b = h.home.file(QStringLiteral("clones/b"));
    h.home.write(QStringLiteral("work/a/.tolva/skills/deploy/SKILL.md"),
                 "---\nname: Deploy\n---\n\nDeploy A.");
    h.home.write(QStringLiteral("clones/b/.tolva/skills/deploy/SKILL.md"),
                 "---\nname: Deploy\n---\n\nDeploy B.");
    SkillsSettingsStorage::storeAllowlist({QStringLiteral("project:deploy")}, h.defaults);
    const QString deploy = QStringLiteral("project:deploy");
    ChatViewModel& chat = viewModel();
    // This leaves the chat in the given project, so the order of calls matters: a tab opened
    // afterwards shows that project's skills.
    const auto promptIn = [&chat](const QString& folder) {
        chat.openProject(folder);
        return chat.effectiveAgentConfig().prompt;
    };
    // Taken with the folder-only entry already stored, so it shows that the entry has no effect
    // and also serves as the baseline for project b later.
    const QString before = promptIn(b);
    EXPECT_FALSE(before.contains(QStringLiteral("Deploy B.")));

    chat.openProject(a);
    SkillsTab& inA = openTab();
    ASSERT_NE(inA.skillSwitch(deploy), nullptr);
    EXPECT_FALSE(inA.skillSwitch(deploy)->isChecked());
    inA.skillSwitch(deploy)->click();
    EXPECT_TRUE(inA.skillSwitch(deploy)->isChecked());
    // The new entry is the id, "@" and the canonical project path, so one project reached through
    // a symbolic link and directly gives the same entry. The older entry stays in the list
    // untouched.
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(h.defaults),
              (QSet<QString>{deploy, deploy + u'@' + QFileInfo(a).canonicalFilePath()}));
    EXPECT_TRUE(promptIn(a).contains(QStringLiteral("--- Skill: Deploy ---\nDeploy A.")));

    // The whole prompt is compared, not just the absence of "Deploy A.", so any trace of the other
    // project would show. The call also leaves project b open for the tab checked next.
    EXPECT_EQ(promptIn(b), before);
    EXPECT_FALSE(openTab().skillSwitch(deploy)->isChecked());
}

TEST_F(SkillsTabTest, ADamagedSkillFileIsNamedAsUnreadableAndLeftAsItIs) {
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. The front matter is readable, so it is the
    // body alone that makes the file unreadable.
    writeSkill(QStringLiteral("broken"), "---\nname: Broken\n---\n\xff\xfe");
    SkillsTab& alone = openTab();
    EXPECT_THAT(alone.skills(), IsEmpty());
    // Beside the empty list's hint, and beside listed skills alike.
    const auto rows = [&](const SkillsTab& tab) {
        // Gives one string per row, its label texts joined with "|". Labels without text are
        // skipped. Plain text format is required because folder names and paths are shown, and
        // markup characters in them must appear as they are.
        QStringList shown;
        for (const QWidget* row : tab.findChildren<QWidget*>(QStringLiteral("UnreadableSkill"))) {
            QStringList texts;
            for (const QLabel* label : row->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    EXPECT_EQ(label->textFormat(), Qt::PlainText);
                    texts.append(label->text());
                }
            }
            shown.append(texts.join(u'|'));
        }
        return shown;
    };
    // The row begins with the folder name "broken", not with "Broken" from the front matter, and
    // then gives the path and the reason.
    const QString named = QStringLiteral("broken|") + skillFile(QStringLiteral("broken")) +
                          QStringLiteral(" is not valid UTF-8");
    EXPECT_THAT(rows(alone), testing::ElementsAre(named));

    // With a readable skill present the list is no longer empty, which is the other layout in
    // which the row has to appear.
    writeSkill(QStringLiteral("fine"), "---\nname: Fine\n---\nx");
    SkillsTab& beside = openTab();
    ASSERT_EQ(beside.skills().size(), 1);
    EXPECT_THAT(rows(beside), testing::ElementsAre(named));
    EXPECT_EQ(readAllOrMissing(skillFile(QStringLiteral("broken"))),
              QByteArray("---\nname: Broken\n---\n\xff\xfe"));
}

TEST_F(SkillsTabTest, RegistrySkillsAppearOnRefresh) {
    SkillsTab& tab = openTab();
    EXPECT_THAT(tab.hubSkillNames(), IsEmpty());
    // A single file directly in the skills folder, not a folder with a SKILL.md. It is written
    // after the tab was opened, so it can only appear through the refresh, and then under its
    // front matter name.
    h.home.write(QStringLiteral(".tolva/skills/shared.skill.md"),
                 "---\nname: Shared\ndescription: From the hub\n---\nx");
    tab.refreshHubButton().click();
    EXPECT_THAT(tab.hubSkillNames(), UnorderedElementsAre(QStringLiteral("Shared")));
}

} // namespace
} // namespace tolva
