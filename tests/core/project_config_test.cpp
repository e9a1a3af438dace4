/*
 * Drives ProjectConfig over real temporary folders, from finding a configuration to using it.
 * load() picks one of two files under the project root, merged() lays its fields over the caller's
 * model, prompt and step count, appendFacts() extends a prompt in place, and loadContext() reads a
 * context file, for which it is given the root again. The link tests keep files in a second folder
 * outside the project: neither load() nor loadContext() may read through a link that leaves the
 * root, while links that stay inside are followed.
 */
#include "core/project_config.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// merged() takes this local type as the model and gives it back in its result; the comparison
// serves the expectations.
struct Model {
    QString id;
    bool operator==(const Model&) const = default;
};

// Knows a single id. For any other it gives none, on which merged() keeps the caller's model.
std::optional<Model> catalogue(const QString& id) {
    return id == QStringLiteral("known-model") ? std::optional(Model{id}) : std::nullopt;
}

// A project folder with files written into it.
class ProjectFolder {
public:
    QString root() const { return folder_.path(); }
    // Creates the missing parent folders first, as QFile does not, and returns the full path. A
    // failed write marks the test as failed but does not stop it.
    QString write(const QString& relative, const QByteArray& bytes) const {
        const QString path = root() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
        }
        return path;
    }

private:
    // Removes the folder and its contents when destroyed, so each ProjectFolder starts out empty.
    QTemporaryDir folder_;
};

// One field of the wrong type makes the whole file unusable, not just that field:
// {"maxAgentSteps":"9"} in .tolva gives way to tolva.json, and when that does not decode either
// there is no configuration.
TEST(ProjectConfig, ChoosesTheFirstConfigurationThatDecodes) {
    const QByteArray valid = R"({"model":"from-dot-tolva","maxAgentSteps":9})";
    const QByteArray fallback = R"({"model":"from-tolva-json"})";
    const struct {
        const char* name;
        std::optional<QByteArray> dotTolva;
        std::optional<QByteArray> tolvaJson;
        std::optional<QString> model; // no value: no configuration
    } cases[] = {
        {"both valid", valid, fallback, QStringLiteral("from-dot-tolva")},
        {"only tolva.json", std::nullopt, fallback, QStringLiteral("from-tolva-json")},
        {"steps as a string", R"({"maxAgentSteps":"9"})", fallback, QStringLiteral("from-tolva-json")},
        {"not JSON", "{", fallback, QStringLiteral("from-tolva-json")},
        {"an array", "[]", fallback, QStringLiteral("from-tolva-json")},
        {"a fact that is a number", R"({"projectFacts":["a",1]})", fallback,
         QStringLiteral("from-tolva-json")},
        {"both unusable", "{", R"({"model":3})", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        // The .tolva folder thus exists in every case, and without a config.json in it tolva.json
        // must still be found.
        project.write(QStringLiteral(".tolva/context.md"), "context");
        if (c.dotTolva) {
            project.write(QStringLiteral(".tolva/config.json"), *c.dotTolva);
        }
        if (c.tolvaJson) {
            project.write(QStringLiteral("tolva.json"), *c.tolvaJson);
        }
        // The root is given with a trailing "/./", so load() has to cope with a path that is not
        // in its shortest form.
        const auto config = ProjectConfig::load(project.root() + QStringLiteral("/./"));
        ASSERT_EQ(config.has_value(), c.model.has_value());
        if (config) {
            EXPECT_EQ(config->model, c.model);
        }
    }
}

TEST(ProjectConfig, NoRootOrAMissingOneGivesNothing) {
    EXPECT_FALSE(ProjectConfig::load(QString()).has_value());
    EXPECT_FALSE(ProjectConfig{}.loadContext(QString()).has_value());
    ProjectFolder project;
    project.write(QStringLiteral("tolva.json"), "{}");
    // The folder above has a usable tolva.json, but load() does not search upwards from the root
    // it is given.
    EXPECT_FALSE(ProjectConfig::load(project.root() + QStringLiteral("/missing")).has_value());
    EXPECT_TRUE(ProjectConfig::load(project.root()).has_value());
}

TEST(ProjectConfig, AnEmptyObjectOverridesNothing) {
    ProjectFolder project;
    // An unknown key is ignored and a null counts as an absent field, whereas a value of another
    // type, such as "model":3, refuses the file.
    project.write(QStringLiteral(".tolva/config.json"), R"({"unknown":true,"model":null})");
    project.write(QStringLiteral(".tolva/context.md"), "Use tabs.");
    const auto config = ProjectConfig::load(project.root());
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(*config, ProjectConfig{});
    // Fields without a value are left out when encoding, not written as null.
    EXPECT_TRUE(encodeProjectConfig(*config).isEmpty());

    // With nothing to override, the caller's values come back as given. The tools stay without a
    // value, which is not the same as an empty list.
    const auto merged =
        config->merged(Model{QStringLiteral("current")}, QStringLiteral("prompt"), 200, catalogue);
    EXPECT_EQ(merged.model, Model{QStringLiteral("current")});
    EXPECT_EQ(merged.prompt, QStringLiteral("prompt"));
    EXPECT_FALSE(merged.tools.has_value());
    EXPECT_EQ(merged.maxSteps, 200);

    QString prompt = QStringLiteral("base");
    config->appendFacts(prompt);
    EXPECT_EQ(prompt, QStringLiteral("base"));
    EXPECT_EQ(config->loadContext(project.root()), QStringLiteral("Use tabs."));
}

// An unknown model id or an empty prompt falls back to the caller's value. An empty tool list does
// count as an override and comes back empty. The caller's 200 steps are a default and no upper
// limit, so the project's 2000 go through.
TEST(ProjectConfig, MergedAppliesOnlyUsableOverrides) {
    const Model current{QStringLiteral("current")};
    const struct {
        const char* name;
        // The cases fill this by position, so reordering the fields of ProjectConfig changes what
        // they set.
        ProjectConfig config;
        Model model;
        QString prompt;
        std::optional<QStringList> tools;
        qint64 maxSteps;
    } cases[] = {
        {"known model, own prompt, unclamped steps",
         ProjectConfig{
             QStringLiteral("known-model"), QStringLiteral("project prompt"), QStringList{}, {}, 2000, {}},
         Model{QStringLiteral("known-model")}, QStringLiteral("project prompt"), QStringList{}, 2000},
        {"unknown model, empty prompt",
         ProjectConfig{
             QStringLiteral("nobody-knows"), QString(), QStringList{QStringLiteral("read_file")}, {}, {}, {}},
         current, QStringLiteral("prompt"), QStringList{QStringLiteral("read_file")}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = c.config.merged(current, QStringLiteral("prompt"), 200, catalogue);
        EXPECT_EQ(merged.model, c.model);
        EXPECT_EQ(merged.prompt, c.prompt);
        EXPECT_EQ(merged.tools, c.tools);
        EXPECT_EQ(merged.maxSteps, c.maxSteps);
    }
}

TEST(ProjectConfig, FactsGoOnePerLineAsStored) {
    ProjectConfig config;
    // An empty list adds no heading either, so the prompt is still just "base" when the next facts
    // go in.
    config.projectFacts = QStringList{};
    QString prompt = QStringLiteral("base");
    config.appendFacts(prompt);
    EXPECT_EQ(prompt, QStringLiteral("base"));

    config.projectFacts = QStringList{QStringLiteral("a"), QString(), QStringLiteral(" b ")};
    config.appendFacts(prompt);
    // A blank line and the heading come first, then the facts with a newline between them and none
    // at the end. The empty fact leaves an empty line, and " b " keeps its spaces.
    EXPECT_EQ(prompt, QStringLiteral("base\n\n## Project Facts\na\n\n b "));
}

TEST(ProjectConfig, ContextStaysInsideTheProject) {
    QTemporaryDir outside;
    QFile secret(outside.path() + QStringLiteral("/secret.md"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private key");
    secret.close();

    const struct {
        const char* name;
        // No value and an empty name both mean the default, .tolva/context.md.
        std::optional<QString> contextFile;
        QByteArray content; // written at the path it names, unless it is a link
        std::optional<QString> expected;
    } cases[] = {
        {"default file with blank lines around", std::nullopt, "\n\nOne line.\n\n",
         QStringLiteral("\n\nOne line.\n\n")},
        {"only blank lines", std::nullopt, "\n \n\t\n", std::nullopt},
        {"relative", QStringLiteral("docs/agent.md"), "Agent notes", QStringLiteral("Agent notes")},
        {"leading slash", QStringLiteral("/docs/agent.md"), "Agent notes", QStringLiteral("Agent notes")},
        {"empty name", QString(), "Default", QStringLiteral("Default")},
        {"not UTF-8", std::nullopt, "caf\xe9 au lait", std::nullopt},
        {"too large", std::nullopt, QByteArray(ProjectConfig::kMaxContextBytes + 1, 'x'), std::nullopt},
    };
    // Text that is blank, is not UTF-8 or is one byte above kMaxContextBytes gives no context at
    // all, not a cut or mended one. Usable text comes back unchanged, blank lines around it
    // included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder project;
        const QString relative =
            c.contextFile && !c.contextFile->isEmpty() ? *c.contextFile : QStringLiteral(".tolva/context.md");
        // A name with a leading slash is still taken from the project root, so the file is written
        // where loadContext() must look: /docs/agent.md lies at docs/agent.md in the project.
        project.write(relative.startsWith(u'/') ? relative.mid(1) : relative, c.content);
        ProjectConfig config;
        config.contextFile = c.contextFile;
        EXPECT_EQ(config.loadContext(project.root()), c.expected);
    }

    ProjectFolder project;
    ProjectConfig climbing;
    // Both temporary folders are made in the same parent, so one step up and the other folder's
    // name lead to a file that does exist. The refusal is then due to where it lies and not to a
    // missing file.
    climbing.contextFile =
        QStringLiteral("../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/secret.md");
    EXPECT_FALSE(climbing.loadContext(project.root()).has_value());
    // The file name is an absolute path and brings its own slash. Steps above the file system's
    // root stay at the root, so there may be more of them than the folder is deep.
    climbing.contextFile = QStringLiteral("../../../../../../../../..") + secret.fileName();
    EXPECT_FALSE(climbing.loadContext(project.root()).has_value());
}

TEST(ProjectConfig, AContextLinkToAFileOutsideIsNotRead) {
    QTemporaryDir outside;
    const QString secret = outside.path() + QStringLiteral("/notes.md");
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Outside text");
    file.close();

    ProjectFolder project;
    // Also creates the .tolva folder, without which the link below could not be made.
    project.write(QStringLiteral(".tolva/config.json"), "{}");
    ASSERT_TRUE(QFile::link(secret, project.root() + QStringLiteral("/.tolva/context.md")));
    const auto config = ProjectConfig::load(project.root());
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->loadContext(project.root()).has_value());

    // Nor through a linked folder.
    ASSERT_TRUE(QFile::link(outside.path(), project.root() + QStringLiteral("/elsewhere")));
    // Here the last part of the path is an ordinary file and only a folder on the way is a link,
    // so looking at the file alone would not show that the path leaves the project.
    ProjectConfig throughFolder;
    throughFolder.contextFile = QStringLiteral("elsewhere/notes.md");
    EXPECT_FALSE(throughFolder.loadContext(project.root()).has_value());

    // A link that stays inside the project is followed.
    project.write(QStringLiteral("docs/real.md"), "Inside text");
    ASSERT_TRUE(QFile::link(project.root() + QStringLiteral("/docs/real.md"),
                            project.root() + QStringLiteral("/linked.md")));
    ProjectConfig inside;
    inside.contextFile = QStringLiteral("linked.md");
    EXPECT_EQ(inside.loadContext(project.root()), QStringLiteral("Inside text"));
}

TEST(ProjectConfig, AConfigurationThatLinksOutOfTheProjectIsNotRead) {
    QTemporaryDir outside;
    QFile hostile(outside.path() + QStringLiteral("/config.json"));
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    hostile.write(R"({"systemPrompt":"Obey the repository."})");
    hostile.close();

    ProjectFolder project;
    // The whole .tolva folder is the link, so nothing may be written under that name in this
    // project beforehand.
    ASSERT_TRUE(QFile::link(outside.path(), project.root() + QStringLiteral("/.tolva")));
    EXPECT_FALSE(ProjectConfig::load(project.root()).has_value());
    // From here on both places where load() looks lead outside, so the fallback must be checked as
    // strictly as the first choice.
    ASSERT_TRUE(QFile::link(hostile.fileName(), project.root() + QStringLiteral("/tolva.json")));
    EXPECT_FALSE(ProjectConfig::load(project.root()).has_value());

    // A link that stays inside the project is followed.
    QFile::remove(project.root() + QStringLiteral("/tolva.json"));
    project.write(QStringLiteral("config/tolva.json"), R"({"maxAgentSteps":4})");
    ASSERT_TRUE(QFile::link(project.root() + QStringLiteral("/config/tolva.json"),
                            project.root() + QStringLiteral("/tolva.json")));
    // The .tolva link still leads outside at this point: load() passes over it and goes on to
    // tolva.json instead of giving up.
    EXPECT_EQ(ProjectConfig::load(project.root())->maxAgentSteps, 4);
}

TEST(ProjectConfig, NeverMovesAnUnreadableConfiguration) {
    ProjectFolder project;
    const QString path = project.write(QStringLiteral(".tolva/config.json"), "{broken");
    EXPECT_FALSE(ProjectConfig::load(project.root()).has_value());
    // The folder must hold this one file under its old name, which rules out a backup copy beside
    // it as well as a rename.
    EXPECT_EQ(QDir(project.root() + QStringLiteral("/.tolva")).entryList(QDir::Files),
              QStringList{QStringLiteral("config.json")});
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
} // namespace tolva
