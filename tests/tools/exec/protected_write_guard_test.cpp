/*
 * Checks which path, if any, the guard reports for a tool call that would write, move or remove
 * something. The fixture builds a temporary home with an agent folder and a project, and its
 * target() helper parses JSON arguments and asks the guard; a returned path means the call touches
 * something protected, std::nullopt that it does not. Expected paths have links resolved, so the
 * tests that place links compare with where those lead. The last two tests need no fixture: one
 * holds the guard's tool list against the tool catalogue, the other its link resolution against
 * Qt's.
 */
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/exec/protected_write_guard.h"
#include "tools/tool_definitions.h"
#include "tools/tool_effects.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolva {
namespace {

// Text that does not parse gives an empty object, so a typo in a case's JSON acts like a call
// without arguments and can satisfy a std::nullopt expectation by accident.
QJsonObject object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// Creates an empty file along with its parent folders, and empties one that exists. A failed
// ASSERT leaves this helper but not the test that called it.
void makeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Takes the arguments in the order of symlink(): where the link leads, then where it is put. The
// target need not exist, and a relative one counts from the link's own folder. The call fails if
// something is already at the second path.
void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// A home with the agent's own files and a project beside it. Paths are taken with
// links resolved, so the expected texts are the ones the guard computes.
class ProtectedWriteGuardTest : public ::testing::Test {
protected:
    // No SOUL.md or MIND.md is created here, so tests that expect those names to be protected also
    // show that the file need not exist.
    void SetUp() override {
        makeFile(home() + QStringLiteral("/.tolva/skills/lint/SKILL.md"));
        makeFile(home() + QStringLiteral("/.tolva/brain.json"));
        QDir().mkpath(project());
    }

    // canonicalFilePath() returns an empty string for a path that does not exist, so this holds
    // only while the temporary folder is there.
    QString home() const { return QFileInfo(home_.path()).canonicalFilePath(); }
    QString project() const { return home() + QStringLiteral("/work/app"); }

    // Leaving out workingDirectory means the project folder. A null QString is still a value, so
    // value_or() passes it on unchanged and a test can ask about a call without a project.
    std::optional<QString> target(const QString& tool, const QByteArray& arguments,
                                  std::optional<QString> workingDirectory = std::nullopt) const {
        return guard_.protectedWriteTarget(tool, object(arguments), workingDirectory.value_or(project()));
    }

    // Declared before guard_, so the temporary home is in place when the guard is constructed and
    // is removed after it.
    test::TemporaryHome home_;
    ProtectedWriteGuard guard_;
};

// The whole file name counts, not a part of it: SOUL.MD matches and is reported as spelled, while
// mysoul.md and SOUL.md.txt do not. Location counts too: run.sh is protected inside a skill-lint
// folder under skills, but lint.sh directly in /srv/skills is not. Dots and doubled slashes are
// resolved first, so notes/../mind.md is reported as mind.md although notes does not exist.
TEST_F(ProtectedWriteGuardTest, IdentityAndSkillFilesAreProtectedByNameInAnyLetterCase) {
    struct Case {
        const char* tool;
        QByteArray arguments;
        std::optional<QString> expected; // relative to the project unless it starts with "/" or "~"
    };
    // Keeps the table short. "~/.tolva/MIND.md" loses its first character and becomes home() +
    // "/.tolva/MIND.md", "/srv/x" stays as it is, and "SOUL.md" becomes project() + "/SOUL.md".
    const auto at = [&](const QString& relative) {
        return relative.startsWith(u'~')   ? home() + relative.mid(1)
               : relative.startsWith(u'/') ? relative
                                           : project() + u'/' + relative;
    };
    // What matters is what each tool changes. Copying or compressing only reads its sources, so
    // just the destination or output counts, while a move also removes its source. image_resize
    // writes over path unless output_path is given, and swift_format changes files only with
    // in_place true. backup_file writes to path plus suffix: "notes" and "/SOUL.md" give
    // notes/SOUL.md, whereas SOUL.md without a suffix is merely read.
    const Case cases[] = {
        {"write_file", R"({"path": "SOUL.md", "content": "x"})", QStringLiteral("SOUL.md")},
        {"write_file", R"({"path": "notes/../mind.md"})", QStringLiteral("mind.md")},
        {"write_file", R"({"path": "SOUL.MD"})", QStringLiteral("SOUL.MD")},
        {"write_file", R"({"path": "mysoul.md"})", std::nullopt},
        {"write_file", R"({"path": "docs/SOUL.md.txt"})", std::nullopt},
        {"edit_file", R"({"path": "~/.tolva/skills/x/SKILL.md"})",
         QStringLiteral("~/.tolva/skills/x/SKILL.md")},
        {"append_file", R"({"path": "~/.tolva/brain.json"})", std::nullopt},
        {"create_file", R"({"path": "/srv/skills/skill-lint/run.sh"})",
         QStringLiteral("/srv/skills/skill-lint/run.sh")},
        {"create_file", R"({"path": "/srv/skills/lint.sh"})", std::nullopt},
        {"create_file", R"({"path": "//srv/./skills//skill-a/x"})", QStringLiteral("/srv/skills/skill-a/x")},
        // The tool does not name the target, or the argument is not a path.
        {"create_directory", R"({"path": "SOUL.md"})", std::nullopt},
        {"git_commit", R"({"path": "SOUL.md", "message": "SOUL.md"})", std::nullopt},
        {"read_file", R"({"path": "SOUL.md"})", std::nullopt},
        {"write_file", R"({"path": 3})", std::nullopt},
        {"write_file", R"({})", std::nullopt},
        // Every argument that names what is written, moved or removed.
        {"move_file", R"({"source": "SOUL.md", "destination": "old.md"})", QStringLiteral("SOUL.md")},
        {"move_file", R"({"source": "a.md", "destination": ".tolva/skills/a/SKILL.md"})",
         QStringLiteral(".tolva/skills/a/SKILL.md")},
        {"copy_file", R"({"source": "~/.tolva/MIND.md", "destination": "copy.md"})", std::nullopt},
        {"copy_file", R"({"source": "x.md", "destination": "~/.tolva/MIND.md"})",
         QStringLiteral("~/.tolva/MIND.md")},
        {"compress_files", R"({"paths": ["SOUL.md"], "output": "~/.tolva/skills/out.zip"})",
         QStringLiteral("~/.tolva/skills/out.zip")},
        {"extract_archive", R"({"path": "a.zip", "destination": "~/.tolva/skills"})",
         QStringLiteral("~/.tolva/skills")},
        {"git_checkout", R"({"target": "HEAD", "paths": ["src/a.cpp", ".tolva/SOUL.md"]})",
         QStringLiteral(".tolva/SOUL.md")},
        {"download_file", R"({"url": "https://example.invalid/x", "path": "MIND.md"})",
         QStringLiteral("MIND.md")},
        {"image_resize", R"({"path": "~/.tolva/skills/lint/icon.png"})",
         QStringLiteral("~/.tolva/skills/lint/icon.png")},
        {"image_resize", R"({"path": "~/.tolva/skills/lint/icon.png", "output_path": "icon.png"})",
         std::nullopt},
        {"backup_file", R"({"path": "SOUL.md"})", std::nullopt},
        {"backup_file", R"({"path": "notes", "suffix": "/SOUL.md"})", QStringLiteral("notes/SOUL.md")},
        {"swift_format", R"({"path": "/srv/skills/skill-a"})", std::nullopt},
        {"swift_format", R"({"path": "/srv/skills/skill-a", "in_place": true})",
         QStringLiteral("/srv/skills/skill-a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.toStdString());
        const std::optional<QString> expected = c.expected ? std::optional(at(*c.expected)) : std::nullopt;
        EXPECT_EQ(target(QString::fromLatin1(c.tool), c.arguments), expected);
    }
}

TEST_F(ProtectedWriteGuardTest, ARelativePathWithoutAProjectIsTakenFromTheCurrentFolder) {
    // The QString() here is a null string, not a left-out argument, so the project folder does not
    // stand in for it.
    EXPECT_EQ(target(QStringLiteral("write_file"), R"({"path": "SOUL.md"})", QString()),
              QDir::currentPath() + QStringLiteral("/SOUL.md"));
}

TEST_F(ProtectedWriteGuardTest, AFolderThatHoldsAProtectedItemIsProtected) {
    makeFile(project() + QStringLiteral("/.tolva/SOUL.md"));
    // Three levels below docs, so the search has to go deeper than the folder's direct children.
    makeFile(project() + QStringLiteral("/docs/deep/er/MIND.md"));
    makeFile(project() + QStringLiteral("/src/main.cpp"));
    // Neither is searched through: they do not hold the agent's own files.
    makeFile(project() + QStringLiteral("/src/node_modules/pkg/SOUL.md"));
    makeFile(project() + QStringLiteral("/src/.git/MIND.md"));

    const QString removal = QStringLiteral("delete_file");
    // From here to the root each folder holds the home's skills at a greater distance. The
    // reported path is the folder named in the call, not the protected item found inside it.
    EXPECT_EQ(target(removal, R"({"path": "~/.tolva"})"), home() + QStringLiteral("/.tolva"));
    EXPECT_EQ(target(removal, R"({"path": "~"})"), home());
    EXPECT_EQ(target(removal, R"({"path": "/"})"), QStringLiteral("/"));
    EXPECT_EQ(target(removal, R"({"path": ".tolva"})"), project() + QStringLiteral("/.tolva"));
    EXPECT_EQ(target(removal, R"({"path": "docs"})"), project() + QStringLiteral("/docs"));
    // An empty directory argument stands for the working folder, which is protected here because
    // .tolva/SOUL.md and docs/deep/er/MIND.md lie below it.
    EXPECT_EQ(target(QStringLiteral("find_and_replace"), R"({"directory": "", "find": "a", "replace": "b"})"),
              project());
    // Both protected names do occur under src, but only inside node_modules and .git, so this
    // fails if the search enters either one.
    EXPECT_EQ(target(removal, R"({"path": "src"})"), std::nullopt);
    EXPECT_EQ(target(removal, R"({"path": "~/.tolva/brain.json"})"), std::nullopt);
}

TEST_F(ProtectedWriteGuardTest, LinksAreFollowedEvenToWhatIsNotThereYet) {
    const QString tolva = home() + QStringLiteral("/.tolva");
    link(tolva, project() + QStringLiteral("/config"));
    link(tolva + QStringLiteral("/SOUL.md"), project() + QStringLiteral("/persona.md")); // leads nowhere yet
    // Counted from the project folder, the two steps up go from work/app to the home, so this
    // leads to the home's .tolva/skills/lint.
    link(QStringLiteral("../../.tolva/skills/lint"), project() + QStringLiteral("/lint-skill"));
    QDir().mkpath(home() + QStringLiteral("/work/shared"));
    link(home() + QStringLiteral("/work/shared"), project() + QStringLiteral("/shared"));
    // Each of these two links leads to the other, so following them never reaches a file.
    link(project() + QStringLiteral("/loop-b"), project() + QStringLiteral("/loop-a"));
    link(project() + QStringLiteral("/loop-a"), project() + QStringLiteral("/loop-b"));

    const QString write = QStringLiteral("write_file");
    // Neither new nor SKILL.md exists. The link is resolved as far as the path exists, and the
    // remaining names are added to the result.
    EXPECT_EQ(target(write, R"({"path": "config/skills/new/SKILL.md"})"),
              tolva + QStringLiteral("/skills/new/SKILL.md"));
    EXPECT_EQ(target(write, R"({"path": "persona.md"})"), tolva + QStringLiteral("/SOUL.md"));
    EXPECT_EQ(target(write, R"({"path": "lint-skill/run.sh"})"),
              tolva + QStringLiteral("/skills/lint/run.sh"));
    // The folder the link leads into holds the skills, and removing it would take them.
    EXPECT_EQ(target(QStringLiteral("delete_file"), R"({"path": "config"})"), tolva);
    // ".." leaves the link's target, as the system reads the path; lexically it
    // would be the harmless project/notes.md.
    makeFile(home() + QStringLiteral("/.tolva/skills/lint/notes/keep"));
    link(tolva + QStringLiteral("/skills/lint/notes"), project() + QStringLiteral("/skill-notes"));
    // skill-notes leads to skills/lint/notes, ".." then goes up to skills/lint, and run.sh is
    // added there.
    EXPECT_EQ(target(write, R"({"path": "skill-notes/../run.sh"})"),
              tolva + QStringLiteral("/skills/lint/run.sh"));

    // Being reached through a link, or lying outside the project, does not make a file protected;
    // what the link leads to decides.
    EXPECT_EQ(target(write, R"({"path": "shared/readme.md"})"), std::nullopt);
    // The guard must give up on the loop and answer, not hang or recurse without end.
    EXPECT_EQ(target(write, R"({"path": "loop-a/x.md"})"), std::nullopt);
}

TEST_F(ProtectedWriteGuardTest, TheFilesThatDecideWhatRunsUnaskedNeedApprovalForEveryChange) {
    // The only one of the items below that exists. The others must be recognised by their path
    // alone, since creating one is a change as well.
    makeFile(home() + QStringLiteral("/.zshrc"));
    const QString data = home() + QStringLiteral("/.local/share/Tolva");
    const QString items[] = {
        data + QStringLiteral("/exec-approvals.json"), data + QStringLiteral("/conversations.json"),
        home() + QStringLiteral("/.tolva/mcp-servers.json"), home() + QStringLiteral("/.zshenv"),
        home() + QStringLiteral("/.zprofile"), home() + QStringLiteral("/.zshrc"), home() + QStringLiteral("/.zlogin"),
        home() + QStringLiteral("/.zlogout"), home() + QStringLiteral("/.profile"), home() + QStringLiteral("/.bashrc"),
        home() + QStringLiteral("/.bash_profile"),
    };
    for (const QString& item : items) {
        SCOPED_TRACE(item.toStdString());
        // Built through QJsonObject rather than by joining strings, so characters in the temporary
        // path are escaped where JSON needs it.
        const QByteArray path = QJsonDocument(QJsonObject{{"path", item}}).toJson();
        for (const char* tool : {"write_file", "edit_file", "append_file", "create_file", "delete_file"}) {
            EXPECT_EQ(target(QString::fromLatin1(tool), path), item) << tool;
        }
        // A move changes both ends: as source the item disappears, as destination it is replaced.
        // The other end, "x", is an unprotected name in the project, so the item alone can cause
        // the answer.
        EXPECT_EQ(target(QStringLiteral("move_file"),
                         QJsonDocument(QJsonObject{{"source", item}, {"destination", "x"}}).toJson()),
                  item);
        EXPECT_EQ(target(QStringLiteral("move_file"),
                         QJsonDocument(QJsonObject{{"source", "x"}, {"destination", item}}).toJson()),
                  item);
    }
    // Removing the data folder takes the policy with it; a folder not there yet
    // where one would be put would hold it.
    EXPECT_EQ(target(QStringLiteral("delete_file"), R"({"path": "~/.local/share"})"),
              home() + QStringLiteral("/.local/share"));
    // SetUp created this folder, so it has to go before the next call can ask about a destination
    // that does not exist.
    QDir(home() + QStringLiteral("/.tolva")).removeRecursively();
    EXPECT_EQ(target(QStringLiteral("move_file"), R"({"source": "x", "destination": "~/.tolva"})"),
              home() + QStringLiteral("/.tolva"));
    // Names that merely begin like a protected one, and other files under .config, stay writable
    // without a report.
    EXPECT_EQ(target(QStringLiteral("write_file"), R"({"path": "~/.zshenv.bak"})"), std::nullopt);
    EXPECT_EQ(target(QStringLiteral("write_file"), R"({"path": "~/.config/other.json"})"), std::nullopt);
}

TEST_F(ProtectedWriteGuardTest, EverythingInZdotdirIsProtectedWhenItIsSet) {
    const QString zdotdir = home() + QStringLiteral("/.config/zsh");
    // Set after the fixture has constructed its guard, so the expectations hold only if the
    // variable is read when a call is judged.
    qputenv("ZDOTDIR", zdotdir.toUtf8());
    EXPECT_EQ(target(QStringLiteral("write_file"), R"({"path": "~/.config/zsh/.zshenv"})"),
              zdotdir + QStringLiteral("/.zshenv"));
    // aliases.zsh is not one of the startup file names, so only its place in this folder can make
    // it protected.
    EXPECT_EQ(target(QStringLiteral("write_file"), R"({"path": "~/.config/zsh/aliases.zsh"})"),
              zdotdir + QStringLiteral("/aliases.zsh"));
    // The environment belongs to the whole process, so a value left here would reach later tests.
    // The checks above are EXPECT, which do not leave the test on failure, so this line is still
    // reached.
    qunsetenv("ZDOTDIR");
    EXPECT_EQ(target(QStringLiteral("write_file"), R"({"path": "~/.config/zsh/aliases.zsh"})"), std::nullopt);
}

// ~/.tolva or its skills folder kept elsewhere (a dotfiles checkout, say): the
// real folder is as protected as the link, also when the link is made after the
// guard has looked.
TEST_F(ProtectedWriteGuardTest, AProtectedFolderThatIsALinkProtectsWhereItLeads) {
    QTemporaryDir elsewhere;
    const QString real = QFileInfo(elsewhere.path()).canonicalFilePath();
    makeFile(real + QStringLiteral("/tolva/skills/lint/SKILL.md"));
    makeFile(real + QStringLiteral("/skills/review/SKILL.md"));
    const QString write = QStringLiteral("write_file");
    const auto at = [&](const QString& path) {
        return QJsonDocument(QJsonObject{{"path", real + path}, {"content", "x"}}).toJson();
    };
    // Asked before any link exists, when this is an ordinary folder. It also makes the guard look
    // once, so an answer it kept would show up as a failure further down.
    EXPECT_EQ(target(write, at(QStringLiteral("/tolva/mcp-servers.json"))), std::nullopt);
    EXPECT_EQ(target(write, at(QStringLiteral("/tolva/SOUL-draft.txt"))), std::nullopt);

    // symlink() does not replace an existing folder, so the one from SetUp must go first.
    QDir(home() + QStringLiteral("/.tolva")).removeRecursively();
    link(real + QStringLiteral("/tolva"), home() + QStringLiteral("/.tolva"));
    // The same call as before the link was made, now with the opposite answer.
    EXPECT_EQ(target(write, at(QStringLiteral("/tolva/mcp-servers.json"))),
              real + QStringLiteral("/tolva/mcp-servers.json"));
    EXPECT_EQ(target(QStringLiteral("append_file"), at(QStringLiteral("/tolva/skills/lint/SKILL.md"))),
              real + QStringLiteral("/tolva/skills/lint/SKILL.md"));
    EXPECT_EQ(target(QStringLiteral("delete_file"), at(QStringLiteral("/tolva/skills"))),
              real + QStringLiteral("/tolva/skills"));
    EXPECT_EQ(target(QStringLiteral("delete_file"), at(QStringLiteral("/tolva"))), real + QStringLiteral("/tolva"));

    // The skills folder alone as a link, to a folder without a telling name.
    QDir(real + QStringLiteral("/tolva/skills")).removeRecursively();
    // Two links in a row now lead to the skills: the home's .tolva to tolva, and skills inside
    // that to the separate skills folder. The next calls name that last folder directly, so the
    // path itself contains no link to follow.
    link(real + QStringLiteral("/skills"), real + QStringLiteral("/tolva/skills"));
    EXPECT_EQ(target(QStringLiteral("edit_file"), at(QStringLiteral("/skills/review/SKILL.md"))),
              real + QStringLiteral("/skills/review/SKILL.md"));
    EXPECT_EQ(target(write, at(QStringLiteral("/skills/new/run.sh"))), real + QStringLiteral("/skills/new/run.sh"));
    // A linked agent folder is not protected as a whole: notes.md beside the skills is still an
    // ordinary file.
    EXPECT_EQ(target(write, at(QStringLiteral("/tolva/notes.md"))), std::nullopt);
}

TEST(ProtectedWriteGuard, EveryArgumentItReadsIsAParameterOfItsCatalogueTool) {
    // Tool name to the "properties" object of its parameter schema, whose keys are the argument
    // names a call may use.
    QHash<QString, QJsonObject> parameters;
    for (const QJsonValue& definition : ToolDefinitions::allTools()) {
        const QJsonObject function = definition[QLatin1StringView("function")].toObject();
        parameters.insert(
            function[QLatin1StringView("name")].toString(),
            function[QLatin1StringView("parameters")][QLatin1StringView("properties")].toObject());
    }
    // Keeps the loop from passing on an empty list. Adding or removing a writing tool means
    // changing this number too.
    ASSERT_EQ(ProtectedWriteGuard::writingTools().size(), 24);
    for (const QString& tool : ProtectedWriteGuard::writingTools()) {
        SCOPED_TRACE(tool.toStdString());
        ASSERT_TRUE(parameters.contains(tool));
        EXPECT_FALSE(ToolEffects::isReadOnly(tool));
        // Every parameter filled in: a call that names its target by any key the
        // guard does not know would give nothing here.
        QJsonObject call;
        const QJsonObject properties = parameters.value(tool);
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            const QString type = it.value()[QLatin1StringView("type")].toString();
            // Booleans are true so that a switch such as swift_format's in_place makes the call a
            // writing one. Other types, numbers included, get the file name as a string.
            call.insert(it.key(), type == u"array"     ? QJsonValue(QJsonArray{QStringLiteral("SOUL.md")})
                                  : type == u"boolean" ? QJsonValue(true)
                                                       : QJsonValue(QStringLiteral("SOUL.md")));
        }
        // A non-empty list shows that at least one key was recognised, not that each key naming a
        // target was.
        EXPECT_FALSE(ProtectedWriteGuard::writeTargets(tool, call).isEmpty());
    }
}

TEST(ProtectedWriteGuard, ResolvesLinksAsTheSystemDoesWhereTheyExist) {
    QTemporaryDir directory;
    const QString root = QFileInfo(directory.path()).canonicalFilePath();
    QDir().mkpath(root + QStringLiteral("/a/b"));
    link(root + QStringLiteral("/a/b"), root + QStringLiteral("/l"));
    // With l leading to a/b, the second path goes up to a. The third goes to a/b, up to a, down to
    // b, up twice to the root and ends at a.
    for (const QString& path : {root + QStringLiteral("/l"), root + QStringLiteral("/l/.."),
                                root + QStringLiteral("/./l/../b/../..//a")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(ProtectedWriteGuard::resolvingLinks(path), QFileInfo(path).canonicalFilePath());
    }
    // canonicalFilePath() gives nothing for a path that does not exist, so the expected text is
    // written out: l becomes a/b, and missing is cancelled by the ".." after it.
    EXPECT_EQ(ProtectedWriteGuard::resolvingLinks(root + QStringLiteral("/l/missing/../x")),
              root + QStringLiteral("/a/b/x"));
    // The parent of the root is the root itself, so going up there must not yield an empty path.
    EXPECT_EQ(ProtectedWriteGuard::resolvingLinks(QStringLiteral("/..")), QStringLiteral("/"));
}

} // namespace
} // namespace tolva
