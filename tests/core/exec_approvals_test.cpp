/*
 * Checks the exec approvals policy, which answers run, prompt or refuse for a program, an MCP tool
 * or a read outside the project. The first tests work on configurations in memory: the built-in
 * presets, the matching of paths against patterns, and the decision for each security level. Later
 * ones go through encode, decode, save and load. Those that touch the stored policy first create a
 * temporary home and then ask for fileURL(), so the file they damage or replace lies below that
 * home. A policy that can't be read or relied on has to come back as the strict configuration.
 */
#include "core/exec_approvals.h"
#include "os/atomic_file.h"
#include "support/files.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolva {
namespace {

using ExecApprovalsStorage::decide;
using ExecApprovalsStorage::pathMatchesPattern;

using test::readAll;

// Lists the copies set aside next to a policy file, by the prefix of the file's own name. The
// result holds bare file names, so a caller has to join them with the folder before reading one;
// it is empty when nothing was set aside.
QStringList unreadableBeside(const QString& path) {
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

// The raw string keeps its backslashes, so the decoder meets the JSON escape \/ and has to turn it
// into a plain slash. The entry then reads /usr/bin/git.
const QByteArray kAllowGit =
    R"({"version":1,"security":"allowlist","askOnMiss":true,"allowlist":[{"pattern":"\/usr\/bin\/git","source":"always-allow"}]})";

TEST(ExecApprovals, PresetsHoldTheirConfigurations) {
    // sysctl is listed only where this system installs it.
    const qsizetype sysctl = QFileInfo(QStringLiteral("/usr/sbin/sysctl")).isExecutable() ? 1 : 0;
    // The counts follow the order of the list: entries tagged balanced come first, those tagged
    // permissive after them. Where sysctl is installed, Permissive holds 14 + 1 + 21 = 36 entries,
    // with indexes 0 to 14 tagged balanced and 15 to 35 tagged permissive.
    const struct {
        ExecSecurityPreset preset;
        ExecSecurityLevel security;
        bool askOnMiss;
        qsizetype balancedEntries;
        qsizetype permissiveEntries;
    } cases[] = {
        {ExecSecurityPreset::strict, ExecSecurityLevel::deny, true, 0, 0},
        {ExecSecurityPreset::balanced, ExecSecurityLevel::allowlist, true, 11 + sysctl, 0},
        {ExecSecurityPreset::permissive, ExecSecurityLevel::allowlist, true, 14 + sysctl, 21},
    };
    for (const auto& c : cases) {
        const ExecApprovalsConfig& config = configuration(c.preset);
        SCOPED_TRACE(rawValue(c.preset).toStdString());
        EXPECT_EQ(config.version, 1);
        EXPECT_EQ(config.security, c.security);
        EXPECT_EQ(config.askOnMiss, c.askOnMiss);
        // A wrong total ends the test here, because the loop below tells the two sources apart by
        // index alone and would report misleading entries.
        ASSERT_EQ(config.allowlist.size(), c.balancedEntries + c.permissiveEntries);
        for (qsizetype i = 0; i < config.allowlist.size(); ++i) {
            EXPECT_EQ(config.allowlist.at(i).source, i < c.balancedEntries
                                                         ? QStringLiteral("preset-balanced")
                                                         : QStringLiteral("preset-permissive"));
        }
    }
    // The preset that allows only reading must not hold a way to start any program:
    // those are asked about.
    for (const char* launcher : {"/usr/bin/env", "/usr/bin/find", "/usr/bin/git"}) {
        EXPECT_EQ(decide(configuration(ExecSecurityPreset::balanced), QLatin1String(launcher)),
                  ExecPolicyDecision::prompt)
            << launcher;
    }
    // The counterpart to the launchers above: without it, a balanced list that matched nothing
    // would pass, since each miss is a prompt.
    EXPECT_EQ(decide(configuration(ExecSecurityPreset::balanced), QStringLiteral("/bin/cat")),
              ExecPolicyDecision::run);
    // Programs and folders of other systems are never offered here.
    for (const ExecSecurityPreset preset : {ExecSecurityPreset::balanced, ExecSecurityPreset::permissive}) {
        for (const ExecAllowlistEntry& entry : configuration(preset).allowlist) {
            const QString name = QFileInfo(entry.pattern).fileName();
            EXPECT_FALSE(QStringList({"sw_vers", "mdfind", "swift", "xcodebuild", "xcrun"}).contains(name) ||
                         entry.pattern.startsWith(QStringLiteral("/opt/homebrew")))
                << entry.pattern.toStdString();
        }
    }
    // A miss under Permissive is asked, not refused: rm and sudo are not listed.
    for (const char* unlisted : {"/usr/bin/rm", "/usr/bin/sudo", "/opt/tool"}) {
        EXPECT_EQ(decide(configuration(ExecSecurityPreset::permissive), QLatin1String(unlisted)),
                  ExecPolicyDecision::prompt)
            << unlisted;
    }
    // Git is tagged preset-balanced here, as index 0 lies in the first group, yet the balanced
    // preset itself prompts for it. The tag therefore doesn't mean that the entry is also in the
    // balanced list.
    EXPECT_EQ(configuration(ExecSecurityPreset::permissive).allowlist.first().pattern,
              QStringLiteral("/usr/bin/git"));
}

// A pattern has to cover the whole path, with case respected, and a star also spans slashes.
// Doubled slashes, a trailing slash and "." are cleaned away before comparing, but a path with
// ".." matches nothing, not even a lone star or the same text. Blank paths match nothing either.
TEST(ExecApprovals, PathMatchesPattern) {
    const struct {
        const char* path;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"/usr/bin/git", "/usr/bin/git", true},
        {"/usr/bin/git", "/usr/bin//git/", true},
        {"/usr/bin/./git", "/usr/bin/git", true},
        {"/usr/bin/git2", "/usr/bin/git", false},
        {"/usr/bin/Git", "/usr/bin/git", false},
        {"/opt/homebrew/bin/node", "/opt/homebrew/bin/*", true},
        {"/Users/me/opt/homebrew/bin/node", "/opt/homebrew/bin/*", false},
        {"/usr/local/lib/x/bin/tool", "/usr/local/*/bin/*", true},
        {"/usr/local/bin/tool", "/usr/local/*/bin/*", false},
        {"/usr/local/bin", "/usr/local/bin/*", false},
        {"/usr/local/bin/a/b", "/usr/local/bin/*", true},
        {"/a.sh/b.sh", "*.sh", true},
        {"/a/bc", "/a/b*bc", false}, // the end piece may not reuse the start's text
        {"/x/y/z", "/x*y*z", true},
        {"/x/z/y", "/x*y*z", false},
        {"/anything/at/all", "*", true},
        {"relative", "*", true},
        {"/usr/bin/../bin/git", "*", false},
        {"/usr/bin/..", "/usr/bin/..", false},
        {"   ", "*", false},
        {" \t", "*", false},
        {"", "*", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " ~ " + c.pattern);
        EXPECT_EQ(pathMatchesPattern(QLatin1String(c.path), QLatin1String(c.pattern)), c.matches);
    }
    // A leading tilde in the path stands for the home folder of whoever runs the test, so the
    // expected pattern is built from QDir::homePath() and not from a fixed path.
    EXPECT_TRUE(
        pathMatchesPattern(QStringLiteral("~/bin/tool"), QDir::homePath() + QStringLiteral("/bin/tool")));
}

// A card says what its preset lets run: every program it names in parentheses is
// listed, and Permissive's card names every development tool it adds.
TEST(ExecApprovals, ThePresetCardsNameWhatTheirListsHold) {
    for (const ExecSecurityPreset preset : {ExecSecurityPreset::balanced, ExecSecurityPreset::permissive}) {
        SCOPED_TRACE(rawValue(preset).toStdString());
        const QString text = description(preset);
        const qsizetype open = text.indexOf(u'(');
        const qsizetype close = text.indexOf(u')', open);
        // Without any parentheses both searches give -1, and -1 > -1 fails here, before mid()
        // would cut a meaningless piece out of the text.
        ASSERT_GT(close, open);
        QStringList held;
        for (const ExecAllowlistEntry& e : configuration(preset).allowlist) {
            held.append(QFileInfo(e.pattern).fileName());
            if (e.source == ExecAllowlistEntry::kSourcePermissive) {
                const QString named = e.pattern.endsWith(u'*') ? QFileInfo(e.pattern).path() : held.last();
                // The name has to stand as a word of its own, so git isn't found inside a longer
                // name such as github. Escaping it keeps characters such as + or . from acting as
                // regular expression syntax.
                EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|[ (])") +
                                                             QRegularExpression::escape(named) +
                                                             QStringLiteral("[,.) ]"))))
                    << named.toStdString();
            }
        }
        // The opposite direction: whatever the card promises has to be in the list. The length
        // leaves out both parentheses; in "x (ls, cat)" they are at 2 and 10, so 10 - 2 - 1 = 7
        // characters are taken and split into ls and cat. The separator has to be a comma followed
        // by one space.
        for (const QString& named : text.mid(open + 1, close - open - 1).split(QStringLiteral(", "))) {
            EXPECT_TRUE(held.contains(named)) << named.toStdString();
        }
    }
}

// A program is one file whatever link it is reached by, and so is an entry.
TEST(ExecApprovals, AnEntryCoversTheProgramAlsoThroughLinks) {
    QTemporaryDir directory;
    // The temporary folder may itself be reached through a link. Resolving that first leaves the
    // link made below as the one difference between the two spellings of the tool's path.
    const QString root = QFileInfo(directory.path()).canonicalFilePath();
    QDir(root).mkpath(QStringLiteral("usr/bin"));
    QFile tool(root + QStringLiteral("/usr/bin/tool"));
    // Opening for writing creates the file. It stays empty and gets no execute permission, so the
    // matches below show that neither matters for the comparison.
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The target is relative and is resolved from the folder holding the link, so root/bin leads
    // to root/usr/bin, as on systems where the two folders are merged.
    ASSERT_TRUE(QFile::link(QStringLiteral("usr/bin"), root + QStringLiteral("/bin")));
    const QString merged = root + QStringLiteral("/usr/bin/tool");
    const QString viaLink = root + QStringLiteral("/bin/tool");

    // Each of the four patterns is tried with both spellings of the path, which gives eight
    // matches. The link has to be resolved on the pattern's side as well as on the path's, also
    // where the pattern ends in a star.
    for (const QString& pattern :
         {viaLink, merged, root + QStringLiteral("/bin/*"), root + QStringLiteral("/usr/bin/*")}) {
        for (const QString& path : {viaLink, merged}) {
            SCOPED_TRACE((path + QStringLiteral(" ~ ") + pattern).toStdString());
            EXPECT_TRUE(ExecApprovalsStorage::programMatchesPattern(path, pattern));
        }
    }
    // Resolving folders must not loosen the comparison of names: another program in the same
    // linked folder stays uncovered.
    EXPECT_FALSE(ExecApprovalsStorage::programMatchesPattern(root + QStringLiteral("/bin/other"), viaLink));
    // This path leads to the very tool the entry names, but the ".." in it rules it out before any
    // link could be followed.
    EXPECT_FALSE(
        ExecApprovalsStorage::programMatchesPattern(root + QStringLiteral("/bin/../bin/tool"), viaLink));
    EXPECT_FALSE(ExecApprovalsStorage::programMatchesPattern(QString(), QStringLiteral("*")));
}

// A program may act on the name it is started by, so a link is judged by its
// own name: only the folders on the way are resolved.
TEST(ExecApprovals, ALinkUnderAnotherNameIsNotTheProgramItLeadsTo) {
    QTemporaryDir directory;
    const QString root = QFileInfo(directory.path()).canonicalFilePath();
    QDir(root).mkpath(QStringLiteral("usr/bin"));
    QDir(root).mkpath(QStringLiteral("project"));
    QFile tool(root + QStringLiteral("/usr/bin/ls"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/usr/bin/ls"), root + QStringLiteral("/project/rm")));
    // This link lies in the same folder as its target, so nothing but the file name tells the two
    // apart. The link in project differs in its folder too.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/usr/bin/ls"), root + QStringLiteral("/usr/bin/dir")));
    const QString allowed = root + QStringLiteral("/usr/bin/ls");

    EXPECT_FALSE(ExecApprovalsStorage::programMatchesPattern(root + QStringLiteral("/project/rm"), allowed));
    EXPECT_FALSE(ExecApprovalsStorage::programMatchesPattern(root + QStringLiteral("/usr/bin/dir"), allowed));
    // The rule holds in the other direction as well: an entry for the link doesn't extend to the
    // program behind it.
    EXPECT_FALSE(ExecApprovalsStorage::programMatchesPattern(allowed, root + QStringLiteral("/project/rm")));
    EXPECT_TRUE(ExecApprovalsStorage::programMatchesPattern(allowed, allowed));
}

TEST(ExecApprovals, DecisionForEachLevelAndMissRule) {
    const auto config = [](ExecSecurityLevel level, bool askOnMiss) {
        return ExecApprovalsConfig{
            1, level, askOnMiss, {{QStringLiteral("/usr/bin/*"), QStringLiteral("always-allow")}}};
    };
    const QString listed = QStringLiteral("/usr/bin/make");
    const QString unlisted = QStringLiteral("/opt/tool");
    // The last member has a default that no row overrides, so a listed MCP tool is expected to run
    // even in the two deny rows, where a listed program is refused.
    const struct {
        ExecSecurityLevel level;
        bool askOnMiss;
        ExecPolicyDecision listed;
        ExecPolicyDecision unlisted;
        // An MCP tool the user always allows is the user's answer at every level.
        ExecPolicyDecision mcpListed = ExecPolicyDecision::run;
    } cases[] = {
        {ExecSecurityLevel::deny, true, ExecPolicyDecision::refuse, ExecPolicyDecision::refuse},
        {ExecSecurityLevel::deny, false, ExecPolicyDecision::refuse, ExecPolicyDecision::refuse},
        {ExecSecurityLevel::ask, true, ExecPolicyDecision::run, ExecPolicyDecision::prompt},
        {ExecSecurityLevel::ask, false, ExecPolicyDecision::run, ExecPolicyDecision::refuse},
        // askOnMiss decides the allowlist level too, as the balanced preset expects.
        {ExecSecurityLevel::allowlist, true, ExecPolicyDecision::run, ExecPolicyDecision::prompt},
        {ExecSecurityLevel::allowlist, false, ExecPolicyDecision::run, ExecPolicyDecision::refuse},
        {ExecSecurityLevel::allow, true, ExecPolicyDecision::run, ExecPolicyDecision::run},
        {ExecSecurityLevel::allow, false, ExecPolicyDecision::run, ExecPolicyDecision::run},
    };
    // An MCP tool that may change anything is decided as a program no entry covers.
    const ExecMcpToolEntry drop{QStringLiteral("srv"), QStringLiteral("drop")};
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.level).toStdString() + (c.askOnMiss ? " askOnMiss" : ""));
        EXPECT_EQ(decide(config(c.level, c.askOnMiss), listed), c.listed);
        EXPECT_EQ(decide(config(c.level, c.askOnMiss), unlisted), c.unlisted);
        // Listed, or only another tool of the same server.
        ExecApprovalsConfig tools = config(c.level, c.askOnMiss);
        tools.mcpTools = {drop};
        EXPECT_EQ(ExecApprovalsStorage::decideMcpTool(tools, drop.server, drop.tool), c.mcpListed);
        // The server matches but the tool doesn't. An entry has to agree in both, or allowing one
        // tool would open the whole server.
        EXPECT_EQ(ExecApprovalsStorage::decideMcpTool(tools, drop.server, QStringLiteral("list")),
                  c.unlisted);
        // A read outside the project likewise, by the place or a folder above
        // it; a credential place only by an entry within it, else never.
        ExecApprovalsConfig reads = config(c.level, c.askOnMiss);
        // The first entry is a folder and covers what lies below it; the second names a single
        // file inside the credential place used below.
        reads.reads = {{QStringLiteral("/home/u")}, {QStringLiteral("/home/u/.aws/config")}};
        const QString aws = QStringLiteral("/home/u/.aws");
        EXPECT_EQ(ExecApprovalsStorage::decideRead(reads, QStringLiteral("/home/u/notes/a.txt")),
                  ExecPolicyDecision::run);
        // As text, /home/user2 begins with the allowed /home/u. The comparison has to go by whole
        // folder names, or one user's entry would cover another's files.
        EXPECT_EQ(ExecApprovalsStorage::decideRead(reads, QStringLiteral("/home/user2/a.txt")), c.unlisted);
        // The third argument names the credential place the file belongs to. The entry for config
        // lies within that place, so it counts, at the deny level too.
        EXPECT_EQ(ExecApprovalsStorage::decideRead(reads, QStringLiteral("/home/u/.aws/config"), aws),
                  ExecPolicyDecision::run);
        // The entry for /home/u lies above .aws and doesn't count here, although it covers
        // notes/a.txt. The answer is refuse in each row, even at the allow level, where other
        // reads without an entry run.
        EXPECT_EQ(ExecApprovalsStorage::decideRead(reads, QStringLiteral("/home/u/.aws/credentials"), aws),
                  ExecPolicyDecision::refuse);
    }
}

// What a project's files decide is allowed for that project alone.
TEST(ExecApprovals, AProjectEntrySpeaksForItsProjectOnly) {
    ExecApprovalsConfig config{.security = ExecSecurityLevel::ask, .askOnMiss = true};
    config = ExecApprovalsStorage::addingAlwaysAllow(config, QStringLiteral("/usr/bin/npm"),
                                                     QStringLiteral("/home/u/a"));
    // The project is given with a trailing slash, although it was stored without one; both have to
    // mean the same folder.
    EXPECT_EQ(decide(config, QStringLiteral("/usr/bin/npm"), QStringLiteral("/home/u/a/")),
              ExecPolicyDecision::run);
    EXPECT_EQ(decide(config, QStringLiteral("/usr/bin/npm"), QStringLiteral("/home/u/b")),
              ExecPolicyDecision::prompt);
    // A call that names no project gets no benefit from an entry bound to one, so it falls back to
    // the miss rule and is asked about.
    EXPECT_EQ(decide(config, QStringLiteral("/usr/bin/npm")), ExecPolicyDecision::prompt);
}

// The new fields are written only when they hold something, so a policy of the
// old form is stored byte for byte as before and old files read as they did.
TEST(ExecApprovals, TheStoredFormKeepsItsKeysAndReadsTheNewOnesBack) {
    // The comparison is by bytes: keys in alphabetical order, no spaces, and no key at all for the
    // empty lists of MCP tools and reads.
    EXPECT_EQ(ExecApprovalsStorage::encode(configuration(ExecSecurityPreset::strict)),
              QByteArray(R"({"allowlist":[],"askOnMiss":true,"security":"deny","version":1})"));
    const QByteArray old =
        R"({"version":1,"security":"ask","askOnMiss":true,"allowlist":[{"pattern":"/usr/bin/git","source":"always-allow"}]})";
    const Decoded<ExecApprovalsConfig> read = ExecApprovalsStorage::decode(old);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->mcpTools.isEmpty());
    EXPECT_EQ(read->allowlist.first().project, QString());
    // An entry without a project has to leave the key out instead of writing an empty text.
    // Searching the whole output works because nothing else in this policy contains the word.
    EXPECT_FALSE(ExecApprovalsStorage::encode(*read).contains("project"));

    ExecApprovalsConfig extended = *read;
    extended = ExecApprovalsStorage::addingAlwaysAllow(extended, QStringLiteral("/usr/bin/npm"),
                                                       QStringLiteral("/home/u/a"));
    extended = ExecApprovalsStorage::addingAlwaysAllowedMcpTool(
        extended, {QStringLiteral("srv"), QStringLiteral("drop")});
    // The same folder is given twice and stored once. Reads are kept free of duplicates, unlike
    // the programs added by addingAlwaysAllow.
    extended = ExecApprovalsStorage::addingAlwaysAllowedReads(
        extended, {QStringLiteral("/usr/include"), QStringLiteral("/usr/include")});
    EXPECT_EQ(extended.reads, (QList<ExecReadEntry>{{QStringLiteral("/usr/include")}}));
    // Comparing whole configurations covers the project, the MCP tool and the read entry in one
    // step, so a field lost by either encode or decode shows up here.
    EXPECT_EQ(ExecApprovalsStorage::decode(ExecApprovalsStorage::encode(extended)), extended);
}

// Several of these files are valid JSON and ask for "allow" with just one thing wrong. Keeping the
// readable part would let programs run, so one bad field has to discard the whole policy. Level
// names count in exact case, which makes "Allow" unknown.
TEST(ExecApprovals, UnusableFilesReadAsStrict) {
    test::TemporaryHome home;
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"not JSON", "{\"version\":1,"},
        {"an array", "[]"},
        {"no allowlist", R"({"version":1,"security":"allow","askOnMiss":false})"},
        {"unknown level", R"({"version":1,"security":"Allow","askOnMiss":false,"allowlist":[]})"},
        {"askOnMiss as text", R"({"version":1,"security":"allow","askOnMiss":"false","allowlist":[]})"},
        {"entry without source",
         R"({"version":1,"security":"allow","askOnMiss":false,"allowlist":[{"pattern":"*"}]})"},
    };
    const QString path = ExecApprovalsStorage::fileURL();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AtomicFile::write(path, c.content));
        EXPECT_EQ(ExecApprovalsStorage::load(), ExecApprovalsConfig::strict());
        EXPECT_EQ(decide(ExecApprovalsStorage::load(), QStringLiteral("/usr/bin/git")),
                  ExecPolicyDecision::refuse);
        EXPECT_EQ(readAll(path), c.content); // reading never writes back
    }
    // A missing file is treated like a damaged one: strict, not some more open default.
    QFile::remove(path);
    EXPECT_EQ(ExecApprovalsStorage::load(), ExecApprovalsConfig::strict());
}

TEST(ExecApprovals, APolicyThatAnotherUserCanChangeIsRefused) {
    test::TemporaryHome home;
    const QString path = ExecApprovalsStorage::fileURL();
    ASSERT_TRUE(AtomicFile::write(path, kAllowGit));
    // Shows that the policy is accepted while its owner and permissions are in order, so the
    // strict results that follow come from the changes made to the file and not from its content.
    ASSERT_EQ(decide(ExecApprovalsStorage::load(), QStringLiteral("/usr/bin/git")), ExecPolicyDecision::run);

    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOther);
    EXPECT_EQ(ExecApprovalsStorage::load(), ExecApprovalsConfig::strict());
    // The permission is taken back so that the next strict result can come from the change of
    // owner alone.
    QFile::setPermissions(path, QFile::permissions(path) & ~QFileDevice::WriteOther);

    // Skipping leaves the test at once, so the checks that need no special rights have to stand
    // above this line.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving the file to another user needs root";
    }
    // The test runs as root at this point, so any other id makes the file belong to someone else.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    EXPECT_EQ(ExecApprovalsStorage::load(), ExecApprovalsConfig::strict());

    // A link of our own to that file does not make it ours.
    const QString link = path + QStringLiteral(".link");
    ASSERT_TRUE(QFile::link(path, link));
    // The link was created by the user running the test, but the owner that counts is that of the
    // file it leads to.
    EXPECT_EQ(ExecApprovalsStorage::load(link), ExecApprovalsConfig::strict());
}

TEST(ExecApprovals, SaveWritesCompactVersionOneAndKeepsAnUnreadableFile) {
    test::TemporaryHome home;
    const QString path = ExecApprovalsStorage::fileURL();
    EXPECT_EQ(path, home.file(QStringLiteral(".local/share/Tolva/exec-approvals.json")));

    ExecApprovalsConfig permissive = configuration(ExecSecurityPreset::permissive);
    // The number is wrong on purpose: save has to write version 1 whatever the configuration
    // holds, and the loaded policy then equals the untouched preset.
    permissive.version = 3;
    ASSERT_TRUE(ExecApprovalsStorage::save(permissive));
    const QByteArray written = readAll(path);
    EXPECT_FALSE(written.contains('\n'));
    EXPECT_TRUE(written.contains("\"version\":1"));
    EXPECT_EQ(ExecApprovalsStorage::load(), configuration(ExecSecurityPreset::permissive));
    // Setting a copy aside is meant for files that can't be read; a save without such a file
    // before it leaves nothing behind.
    EXPECT_TRUE(unreadableBeside(path).isEmpty());

    // The closing brace is missing, so this doesn't parse. The next save has to succeed all the
    // same and keep these exact bytes beside the new policy, where the user can still recover
    // them.
    const QByteArray damaged = "{\"version\":1,\"security\":\"allow\"";
    ASSERT_TRUE(AtomicFile::write(path, damaged));
    ASSERT_TRUE(ExecApprovalsStorage::save(configuration(ExecSecurityPreset::strict)));
    EXPECT_EQ(ExecApprovalsStorage::load(), ExecApprovalsConfig::strict());
    const QStringList aside = unreadableBeside(path);
    // Exactly one copy is expected, and the test stops otherwise, because first() below must not
    // be called on an empty list.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(path).dir().filePath(aside.first())), damaged);
}

TEST(ExecApprovals, AllowAlwaysAppendsWithoutLookingForAnEqualEntry) {
    test::TemporaryHome home;
    ASSERT_TRUE(AtomicFile::write(ExecApprovalsStorage::fileURL(), kAllowGit));
    ExecApprovalsConfig read = ExecApprovalsStorage::load();
    // Both values differ from the file's, to show what adding an entry changes: the level stays at
    // ask, while askOnMiss is turned back on.
    read.askOnMiss = false;
    read.security = ExecSecurityLevel::ask;

    const ExecApprovalsConfig updated =
        ExecApprovalsStorage::addingAlwaysAllow(read, QStringLiteral("/usr/bin/git"));
    EXPECT_EQ(updated.security, ExecSecurityLevel::ask);
    EXPECT_TRUE(updated.askOnMiss);
    // The new entry goes to the end even though an equal one is there, so the list grows from one
    // to two and both entries compare equal.
    ASSERT_EQ(updated.allowlist.size(), 2);
    EXPECT_EQ(updated.allowlist.at(1),
              (ExecAllowlistEntry{QStringLiteral("/usr/bin/git"), QStringLiteral("always-allow")}));
    EXPECT_EQ(updated.allowlist.at(0), updated.allowlist.at(1));
}

// The clock is set by hand and isn't moved between the calls. Both entries thus share command,
// path and time, and their ids still have to differ, so an id can't be derived from those values.
TEST(SystemRunHistoryEntry, CarriesTheDecisionAndTheClocksTime) {
    ManualClock clock(Date::fromReferenceSeconds(1234.5));
    const auto first = SystemRunHistoryEntry::make(QStringLiteral("git status"),
                                                   QStringLiteral("/usr/bin/git"), true, clock);
    const auto second = SystemRunHistoryEntry::make(QStringLiteral("git status"),
                                                    QStringLiteral("/usr/bin/git"), true, clock);
    EXPECT_EQ(first.timestamp, Date::fromReferenceSeconds(1234.5));
    EXPECT_TRUE(first.allowed);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(ExecApprovalsStorage::policyRefusalMessage(QStringLiteral("/bin/rm")),
              QStringLiteral(
                  "Command not allowed by exec approvals: /bin/rm. Check Settings \u2192 Security or allow "
                  "this command when prompted."));
}

} // namespace
} // namespace tolva
