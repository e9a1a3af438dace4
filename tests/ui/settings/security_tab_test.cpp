// The Security tab against the real policy file in the test's home: what each
// change leaves on disk, and what the tab shows of a file it cannot use.
#include "platform/secure_enclave_service.h"
#include "sandbox/sandbox.h"
#include "settings_fixture.h"
#include "support/files.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/security_tab.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// Keeps only the permission bits, so a regular file's 0100600 comes back as 0600. When stat()
// fails, the zeroed struct makes the result 0: the test gets a recorded failure here and goes on,
// and a caller comparing with 0600 fails as well.
mode_t modeOf(const QString& path) {
    struct stat status{};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 0777;
}

using test::readAll;

// The policy file is the state these tests share with the tab. A test puts the file in place
// first, opens the tab over it, makes a change through the tab's own controls and then reads the
// file back. SettingsFixture supplies the window, the view model and the settings of the test's
// home; as a protected base it stays reachable from the test bodies, which are subclasses.
class SecurityTabTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    // Each call builds a new window and destroys the one before it, so a tab reference from an
    // earlier call must not be used afterwards.
    SecurityTab& openTab() {
        open(SettingsTab::security);
        return tab<SecurityTab>();
    }
    static QString policyPath() { return ExecApprovalsStorage::fileURL(); }
    // Decodes the raw bytes, so a file that cannot be decoded is recorded as a failure. The
    // default policy then goes back only to let the caller finish.
    static ExecApprovalsConfig stored() {
        const auto decoded = ExecApprovalsStorage::decode(readAll(policyPath()));
        EXPECT_TRUE(decoded.has_value());
        return decoded.value_or(ExecApprovalsConfig{});
    }
    // Puts bytes on disk without the encoder, which lets a test store a file that does not decode.
    // ASSERT_TRUE needs a void function and leaves only this helper, not the test that called it.
    // The file is closed, and so flushed, on return.
    static void write(const QByteArray& bytes) {
        QFile file(policyPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Keeps the stored order and any duplicates, so ElementsAre on the result checks both.
    static QStringList patternsStored() {
        QStringList patterns;
        for (const ExecAllowlistEntry& entry : stored().allowlist) {
            patterns.append(entry.pattern);
        }
        return patterns;
    }
};

TEST_F(SecurityTabTest, WithoutAFileTheDefaultsShowAndAllowCreatesAPrivateFile) {
    QFile::remove(policyPath());
    SecurityTab& tab = openTab();
    EXPECT_EQ(tab.securityPicker().currentText(), QStringLiteral("Deny"));
    EXPECT_TRUE(tab.askOnMissSwitch().isChecked());
    EXPECT_TRUE(tab.allowlistSection().isHidden());
    // Looking at the tab must not write: the file appears only with the first change.
    EXPECT_FALSE(QFileInfo::exists(policyPath()));
    // Deny is the Strict preset, and it covers MCP tools too.
    EXPECT_TRUE(tab.levelLine().text().contains(QStringLiteral("Strict")))
        << tab.levelLine().text().toStdString();
    EXPECT_TRUE(tab.levelLine().text().contains(QStringLiteral("no MCP tool")))
        << tab.levelLine().text().toStdString();

    // A combo box emits activated for a user's choice, not for a change made in code. Emitting it
    // by hand does not move the box, so the text checked next was set by the tab's own handler.
    Q_EMIT tab.securityPicker().activated(3);
    EXPECT_EQ(tab.securityPicker().currentText(), QStringLiteral("Allow"));
    EXPECT_EQ(tab.levelLine().text(), description(ExecSecurityLevel::allow));
    // The comparison is byte for byte: compact JSON, keys in alphabetical order, and no "reads"
    // key while that list is empty.
    EXPECT_EQ(readAll(policyPath()),
              QByteArray(R"({"allowlist":[],"askOnMiss":true,"security":"allow","version":1})"));
    // Both the file and its folder are closed to the group and to others; 0700 keeps the execute
    // bit the owner needs to enter the folder.
    EXPECT_EQ(modeOf(policyPath()), 0600U);
    EXPECT_EQ(modeOf(QFileInfo(policyPath()).absolutePath()), 0700U);
    EXPECT_TRUE(tab.saveError().isHidden());
}

TEST_F(SecurityTabTest, AFileThatDoesNotDecodeShowsTheDefaultsAndIsMovedAsideByTheFirstChange) {
    // Well-formed JSON with a level and an entry of its own. Had any of it been taken over, the
    // picker would not say Deny or the allowlist section would show.
    const QByteArray noAskOnMiss =
        R"({"version":2,"security":"allowlist","allowlist":[{"pattern":"/usr/bin/ls","source":"x"}]})";
    write(noAskOnMiss);
    SecurityTab& tab = openTab();
    EXPECT_EQ(tab.securityPicker().currentText(), QStringLiteral("Deny"));
    EXPECT_TRUE(tab.askOnMissSwitch().isChecked());
    EXPECT_TRUE(tab.allowlistSection().isHidden());

    tab.chooseSecurity(ExecSecurityLevel::ask);
    // The new file is the defaults plus the one choice: version 1, ask, ask-on-miss on, and an
    // empty list. The entry for /usr/bin/ls is not carried over.
    EXPECT_EQ(stored(), (ExecApprovalsConfig{1, ExecSecurityLevel::ask, true, {}}));
    const QDir folder = QFileInfo(policyPath()).absoluteDir();
    const QStringList aside =
        folder.entryList({QStringLiteral("exec-approvals.json.unreadable-*")}, QDir::Files);
    // Fatal, because first() below needs an element. One match also means the single change moved
    // the file aside once.
    ASSERT_THAT(aside, SizeIs(1));
    // The file moved aside keeps its bytes exactly, so what the user had in it can still be
    // recovered.
    EXPECT_EQ(readAll(folder.filePath(aside.first())), noAskOnMiss);
    EXPECT_EQ(modeOf(policyPath()), 0600U);
}

TEST_F(SecurityTabTest, AnEntryTheToolAddsWhileTheTabIsOpenSurvivesTheNextChange) {
    ASSERT_TRUE(
        ExecApprovalsStorage::save({1, ExecSecurityLevel::ask, true, {{"/bin/ls", "preset-balanced"}}}));
    SecurityTab& tab = openTab();
    EXPECT_EQ(tab.allowlistHeader().text(), QStringLiteral("Allowlist (1)"));

    // What system_run does on "allow always", behind the open tab's back.
    ASSERT_TRUE(ExecApprovalsStorage::save(ExecApprovalsStorage::addingAlwaysAllow(
        ExecApprovalsStorage::load(), QStringLiteral("/usr/bin/make"))));
    // The change has to be applied to the policy as it is on disk now. Writing back the copy read
    // at opening would store one entry and lose /usr/bin/make; the header going from 1 to 2 shows
    // that the tab took up the new entry too.
    tab.askOnMissSwitch().click();
    EXPECT_FALSE(stored().askOnMiss);
    EXPECT_THAT(patternsStored(), ElementsAre("/bin/ls", "/usr/bin/make"));
    EXPECT_EQ(tab.allowlistHeader().text(), QStringLiteral("Allowlist (2)"));
}

TEST_F(SecurityTabTest, RemovingARowTakesEveryEntryOfItsPatternAndClearAllEmptiesTheList) {
    // The same pattern stands at 0 and 2 under different sources, with another one between them.
    ASSERT_TRUE(ExecApprovalsStorage::save({1,
                                            ExecSecurityLevel::allowlist,
                                            false,
                                            {{"/usr/local/bin/*", "preset-permissive"},
                                             {"/bin/ls", "preset-balanced"},
                                             {"/usr/local/bin/*", "always-allow"}}}));
    SecurityTab& tab = openTab();
    EXPECT_EQ(tab.allowlistHeader().text(), QStringLiteral("Allowlist (3)"));
    ASSERT_NE(tab.removeButton(2), nullptr);
    // The click is on row 2, yet row 0 goes as well, because entries are matched by pattern: three
    // entries become one. Removing just the clicked row would leave the pattern allowed by its
    // twin.
    tab.removeButton(2)->click();
    // Delivers deferred deletions and pending events, so the checks below do not meet widgets that
    // are on their way out.
    settle();
    EXPECT_THAT(patternsStored(), ElementsAre("/bin/ls"));
    EXPECT_EQ(tab.allowlistHeader().text(), QStringLiteral("Allowlist (1)"));
    // The remaining entry is row 0, and an index past the last row gives null.
    EXPECT_EQ(tab.removeButton(1), nullptr);

    tab.clearAllButton().click();
    settle();
    EXPECT_TRUE(tab.allowlistSection().isHidden());
    // Clearing leaves the file in place with an empty array, and the level chosen by the user
    // stays allowlist.
    EXPECT_TRUE(readAll(policyPath()).contains(R"("allowlist":[])"));
    EXPECT_EQ(stored().security, ExecSecurityLevel::allowlist);
}

// The reads always allowed outside the project are listed, and a removed one
// is asked about again; Clear All of the allowlist leaves them.
TEST_F(SecurityTabTest, TheReadsAlwaysAllowedAreListedAndEachCanBeRemoved) {
    ExecApprovalsConfig policy = configuration(ExecSecurityPreset::balanced);
    policy.reads = {{QStringLiteral("/usr/include")}, {QStringLiteral("/opt/sdk/docs")}};
    ASSERT_TRUE(ExecApprovalsStorage::save(policy));
    SecurityTab& tab = openTab();
    EXPECT_FALSE(tab.readsSection().isHidden());
    EXPECT_EQ(tab.readsHeader().text(), QStringLiteral("Reads outside the project always allowed (2)"));
    ASSERT_NE(tab.removeReadButton(0), nullptr);
    // Takes /usr/include out. The other folder moves up to index 0, which is why the last removal
    // below uses 0 again.
    tab.removeReadButton(0)->click();
    settle();
    EXPECT_EQ(stored().reads, (QList<ExecReadEntry>{{QStringLiteral("/opt/sdk/docs")}}));
    tab.clearAllButton().click();
    settle();
    EXPECT_EQ(stored().reads, (QList<ExecReadEntry>{{QStringLiteral("/opt/sdk/docs")}}));
    tab.removeReadButton(0)->click();
    settle();
    EXPECT_TRUE(tab.readsSection().isHidden());
    // An emptied list of reads loses its key altogether, unlike the allowlist, which is written as
    // an empty array.
    EXPECT_FALSE(readAll(policyPath()).contains("reads"));
}

TEST_F(SecurityTabTest, AWriteThatFailsShowsAnOrangeLineAndTheChoiceStays) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "a folder's mode does not stop root from writing in it";
    }
    // Has to come before the folder is made read-only, since removing a file needs write
    // permission on its folder.
    QFile::remove(policyPath());
    const QString folder = QFileInfo(policyPath()).absolutePath();
    // Mode 0500: the folder can still be listed and entered, but no file can be created in it, so
    // the save fails.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    SecurityTab& tab = openTab();
    tab.chooseSecurity(ExecSecurityLevel::allow);
    // Write permission comes back before the checks, so that the second change can be saved and
    // the folder is not left read-only.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(tab.saveError().isHidden());
    EXPECT_THAT(tab.saveError().text().toStdString(),
                ::testing::StartsWith("Could not save the exec approvals: "));
    EXPECT_EQ(tab.saveError().textFormat(), Qt::PlainText);
    // The tab keeps showing the choice although nothing reached the disk; the visible error line
    // is what tells the two apart.
    EXPECT_EQ(tab.securityPicker().currentText(), QStringLiteral("Allow"));
    EXPECT_FALSE(QFileInfo::exists(policyPath()));
    // The next change that lands clears the line.
    tab.chooseSecurity(ExecSecurityLevel::deny);
    EXPECT_TRUE(tab.saveError().isHidden());
}

TEST_F(SecurityTabTest, TheSessionsDecisionsShowNewestFirst) {
    // Given oldest first. The view model is the one open() hands to the window, so the tab finds
    // the history when it is built.
    viewModel().setSystemRunHistory({
        SystemRunHistoryEntry::make(QStringLiteral("ls -la"), QStringLiteral("/usr/bin/ls"), true),
        SystemRunHistoryEntry::make(QStringLiteral("rm -rf /"), QStringLiteral("/usr/bin/rm"), false),
        SystemRunHistoryEntry::make(QStringLiteral("echo 1\necho 2\necho <b>3</b>"),
                                    QStringLiteral("/bin/sh"), true),
    });
    SecurityTab& tab = openTab();
    const QList<QWidget*> rows = tab.historyRows();
    ASSERT_THAT(rows, SizeIs(3));
    // Row 0 is the last entry given, the echo script, and row 1 is the denied rm.
    EXPECT_TRUE(rows[0]->property("allowed").toBool());
    EXPECT_FALSE(rows[1]->property("allowed").toBool());
    const QLabel* cut = rows[0]->findChild<QLabel*>(QStringLiteral("HistoryCommand"));
    ASSERT_NE(cut, nullptr);
    // Three lines are cut to the first two with an ellipsis at the end. Plain text matters because
    // a command may contain markup, as the third line does, and must be shown as it was typed.
    EXPECT_EQ(cut->text(), QStringLiteral("echo 1\necho 2…"));
    EXPECT_EQ(cut->textFormat(), Qt::PlainText);
    // The verdict is searched for among all labels of the row, so the check does not depend on
    // where it stands.
    QStringList words;
    for (const QLabel* label : rows[1]->findChildren<QLabel*>()) {
        words.append(label->text());
    }
    EXPECT_TRUE(words.contains(QStringLiteral("Denied")));

    // A run the user let out of its confinement says so.
    SystemRunHistoryEntry unconfined =
        SystemRunHistoryEntry::make(QStringLiteral("npm install -g x"), QStringLiteral("/usr/bin/npm"), true);
    unconfined.unconfined = true;
    // Replaces the history under the open tab, which has to rebuild its rows without being opened
    // again.
    viewModel().setSystemRunHistory({unconfined});
    settle();
    ASSERT_THAT(tab.historyRows(), SizeIs(1));
    words.clear();
    for (const QLabel* label : tab.historyRows()[0]->findChildren<QLabel*>()) {
        words.append(label->text());
    }
    EXPECT_TRUE(words.contains(QStringLiteral("Allowed unconfined"))) << words.join(u'|').toStdString();

    viewModel().setSystemRunHistory({});
    settle();
    EXPECT_TRUE(tab.historyRows().isEmpty());
}

// The switch writes the one setting confinement reads; where nothing can be
// confined the tab says so with the reason, and the switch stands off.
TEST_F(SecurityTabTest, TheConfinementSwitchWritesItsSettingAndTheTabSaysWhenNothingCanBeConfined) {
    // One system as the two probes report it, and what the tab must make of it. An error in
    // support means that nothing can be confined; an error in isolation, or a low version in
    // support, only adds a gap.
    struct Case {
        const char* name;
        std::expected<int, QString> support;
        std::expected<void, QString> isolation;
        bool on;
        QString line;
        // What the tab names as not enforced; none when all of it holds.
        QString gaps;
    };
    // Just the beginning of the line, which is compared with startsWith.
    const QString enforced = QStringLiteral("A confined program can write only inside the project");
    const Case cases[] = {
        {"available", 7, {}, true, enforced, QString()},
        {"without namespaces", 7, std::unexpected(QStringLiteral("user namespaces are disabled")), true,
         enforced,
         QStringLiteral(
             "Not enforced on this system: a confined program runs without desktop isolation: user "
             "namespaces are disabled.")},
        {"without scopes",
         5,
         {},
         true,
         enforced,
         QStringLiteral("Not enforced on this system: a confined program can reach abstract sockets, the X "
                        "server's among them: this kernel's Landlock (version 5) is older than version 6.")},
        {"unavailable",
         std::unexpected(QStringLiteral("Landlock is disabled in this kernel's boot settings")),
         {},
         false,
         QStringLiteral(
             "Confinement is not available on this system: Landlock is disabled in this kernel's boot "
             "settings"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round ends with a click that stores a value in the settings the rounds share.
        // Without this the second case would start from the first one's false instead of the
        // default.
        h.defaults.remove(CommandConfinement::kSettingKey.toString());
        CommandConfinement confinement(h.defaults, [&c] { return c.support; }, [&c] { return c.isolation; });
        CommandConfinement::replaceShared(&confinement);
        // Declared after the confinement and therefore run before it is destroyed, so the shared
        // pointer never outlasts the object.
        const auto restore = qScopeGuard([] { CommandConfinement::replaceShared(nullptr); });
        SecurityTab& tab = openTab();
        EXPECT_EQ(tab.confineSwitch().isChecked(), c.on);
        EXPECT_TRUE(tab.confinementLine().text().startsWith(c.line))
            << tab.confinementLine().text().toStdString();
        EXPECT_EQ(tab.confinementLine().textFormat(), Qt::PlainText);
        // The gaps line stays hidden in the last case too: there the main line already carries the
        // reason.
        EXPECT_EQ(tab.confinementGaps().isHidden(), c.gaps.isEmpty());
        if (!c.gaps.isEmpty()) {
            EXPECT_EQ(tab.confinementGaps().text(), c.gaps);
        }
        EXPECT_EQ(confinement.isRequired(), c.on);
        tab.confineSwitch().click();
        // The click stores an explicit value even where confinement is unavailable: there the
        // switch goes from off to on, and isRequired() turns true.
        EXPECT_EQ(h.defaults.boolean(CommandConfinement::kSettingKey.toString()), std::optional(!c.on));
        EXPECT_EQ(confinement.isRequired(), !c.on);
        // Closes this round's window while its confinement still exists.
        window.reset();
    }
}

// The toolchain folders a confined run is shown: the standard ones named,
// one the user adds stored as the tab names it (a folder of the home with
// "~/") and listed, and gone again from both once removed.
TEST_F(SecurityTabTest, AToolchainFolderAddedIsStoredListedAndRemoved) {
    CommandConfinement confinement(
        h.defaults, [] { return 7; }, [] { return std::expected<void, QString>(); });
    CommandConfinement::replaceShared(&confinement);
    const auto restore = qScopeGuard([] { CommandConfinement::replaceShared(nullptr); });
    SecurityTab& tab = openTab();
    EXPECT_TRUE(tab.standardToolchainLine().text().contains(QStringLiteral("~/.cargo/bin, ~/.rustup")))
        << tab.standardToolchainLine().text().toStdString();
    EXPECT_FALSE(tab.addToolchainButton().isEnabled());
    // An absolute path with a trailing slash. Storing it swaps the home folder for "~" and drops
    // the slash, leaving ~/.local/share/pnpm.
    tab.toolchainField().setText(QDir::homePath() + QStringLiteral("/.local/share/pnpm/"));
    ASSERT_TRUE(tab.addToolchainButton().isEnabled());
    tab.addToolchainButton().click();
    const QString key = QStringLiteral("ConfinedToolchainFolders");
    EXPECT_EQ(h.defaults.stringList(key), std::optional(QStringList{QStringLiteral("~/.local/share/pnpm")}));
    EXPECT_EQ(confinement.addedToolchainFolders(), QStringList{QStringLiteral("~/.local/share/pnpm")});
    EXPECT_TRUE(tab.toolchainField().text().isEmpty());
    ASSERT_NE(tab.removeToolchainButton(0), nullptr);
    tab.removeToolchainButton(0)->click();
    // Removing the last folder removes the key as well; an empty list would compare unequal to
    // nullopt.
    EXPECT_EQ(h.defaults.stringList(key), std::nullopt);
    EXPECT_EQ(tab.removeToolchainButton(0), nullptr);
}

TEST_F(SecurityTabTest, TheHardwareCardSaysWhatTheProbeFound) {
    {
        // The fixture passes no enclave service by default, and the card then reads as
        // unavailable. The inner scope ends this reference before the second opening destroys its
        // tab.
        SecurityTab& tab = openTab();
        EXPECT_EQ(tab.enclaveTitle().text(), QStringLiteral("TPM 2.0 Unavailable"));
        EXPECT_EQ(tab.biometricLine().text(), QStringLiteral("Biometric: none"));
    }
    // A device node where the resource manager's would be, and no system bus to ask.
    const QString device = h.home.write(QStringLiteral("dev/tpmrm0"), {});
    SecureEnclaveService probe({.tpmDevice = device, .systemBus = QDBusConnection(QStringLiteral("no bus"))});
    // Set before opening, because open() copies the pointer into the window's dependencies.
    secureEnclave = &probe;
    SecurityTab& tab = openTab();
    EXPECT_EQ(tab.enclaveTitle().text(), QStringLiteral("TPM 2.0 Available (%1)").arg(device));
    EXPECT_TRUE(probe.isProbed());
    EXPECT_EQ(tab.biometricLine().text(), QStringLiteral("Biometric: none"));
    // The probe is a local while the window belongs to the fixture and would outlive it, so the
    // window is closed first.
    window.reset();
}

} // namespace
} // namespace tolva
