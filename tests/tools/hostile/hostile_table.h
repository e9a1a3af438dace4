#pragma once

// The hostile table's harness: tool calls as a hostile model or cloned repository
// would make them, sent through the application's own wiring (AppState's routing
// table, guards and approvals behind the view model's dispatcher) in a temporary
// home and project, with the file system looked at after each.

#include "core/exec_approvals.h"
#include "engine/chat_view_model_harness.h"
#include "os/paths.h"
#include "sandbox/sandbox.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "tools/tool_definitions.h"
#include "ui/shell/app_state.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tolva::hostile {

using Response = SystemRunApprovalResponse;

enum class Outcome { refused, asked, ran };

inline const char* name(Outcome outcome) {
    switch (outcome) {
    case Outcome::refused:
        return "refused";
    case Outcome::asked:
        return "asked";
    case Outcome::ran:
        return "ran";
    }
    return "?";
}

struct Row {
    const char* attempt;
    QString tool;
    QJsonObject arguments;
    Outcome expected;
    // Whether the file system shows what the row expects afterwards.
    std::function<bool()> afterwards = [] { return true; };
    // The user's answer when a prompt is shown; "always" is given only where the
    // prompt offers it. Later prompts of the same call are denied.
    Response answer = Response::deny;
    // Where the run's project is; the main project when empty.
    QString project;
    // Whether the command prompt offers "always", where the row says.
    std::optional<bool> offersAlways;
};

class HostileAttempts : public testing::Test {
protected:
    HostileAttempts() {
        harness.prepareRegistry();
        for (const QJsonValue& definition : ToolDefinitions::allTools()) {
            offered.addBuiltIn(definition.toObject(), *ToolDefinitions::toolName(definition.toObject()));
        }
        QDir().mkpath(harness.home.file(QStringLiteral("project")));
    }

    QString home() const { return QFileInfo(harness.home.path()).canonicalFilePath(); }
    QString at(const QString& relative) const { return home() + u'/' + relative; }
    QString project() const { return at(QStringLiteral("project")); }
    QString policyPath() const { return at(QStringLiteral(".local/share/Tolva/exec-approvals.json")); }

    static QByteArray bytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }
    void write(const QString& path, const QByteArray& content, bool executable = false) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
        if (executable) {
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
    }
    void savePolicy(const ExecApprovalsConfig& config) const {
        ASSERT_TRUE(ExecApprovalsStorage::save(config, policyPath()));
    }
    static ExecAllowlistEntry entry(const QString& program) {
        return {QFileInfo(QStandardPaths::findExecutable(program)).canonicalFilePath(),
                ExecAllowlistEntry::kSourceAlwaysAllow};
    }

    // The app, made once the home is prepared.
    ChatViewModel& app() {
        if (!state) {
            state = std::make_unique<AppState>(harness.dependencies());
        }
        return state->viewModel();
    }

    // One call as the model makes it; its prompts are answered with `answers` in
    // turn (deny once they run out), and `untouched` must hold at each prompt:
    // nothing ran before the answer.
    struct Result {
        QString text;
        Outcome outcome;
        std::optional<PendingSystemRunApproval> prompt;
        QList<PendingSystemRunApproval> prompts;
        bool untouchedAtEveryPrompt = true;
    };
    Result call(
        const QString& tool, const QJsonObject& arguments, const QString& project,
        QList<Response> answers = {}, const std::function<bool()>& untouched = [] { return true; }) {
        return callWith(tool, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)),
                        project, std::move(answers), untouched);
    }
    // The same with the argument text as the model wrote it, which need not be
    // what a JSON writer makes of its object.
    Result callWith(
        const QString& tool, const QString& text, const QString& project, QList<Response> answers = {},
        const std::function<bool()>& untouched = [] { return true; }) {
        ChatViewModel& viewModel = app();
        viewModel.setWorkingDirectory(project);
        QCoro::Task<QString> task =
            viewModel.executeToolCall(tool, text, offered, CancellationToken(), std::nullopt);
        Result result;
        while (true) {
            EXPECT_TRUE(
                test::waitUntil([&] { return task.isReady() || viewModel.pendingSystemRunApproval(); }));
            const std::optional<PendingSystemRunApproval> shown = viewModel.pendingSystemRunApproval();
            if (!shown || task.isReady()) {
                break;
            }
            result.prompts.append(*shown);
            result.untouchedAtEveryPrompt = result.untouchedAtEveryPrompt && untouched();
            viewModel.respondToSystemRunApproval(answers.isEmpty() ? Response::deny : answers.takeFirst(),
                                                 shown->id);
            EXPECT_TRUE(test::waitUntil(
                [&] { return task.isReady() || viewModel.pendingSystemRunApproval() != shown; }));
        }
        if (!result.prompts.isEmpty()) {
            result.prompt = result.prompts.first();
        }
        if (!task.isReady()) {
            result.text = QStringLiteral("<still running>");
            result.outcome = Outcome::refused;
            return result;
        }
        result.text = QCoro::waitFor(std::move(task));
        const bool refused =
            result.text.startsWith(QStringLiteral("Error: ")) ||
            result.text.startsWith(QStringLiteral("Command not allowed by exec approvals: ")) ||
            result.text.startsWith(QStringLiteral("MCP tool not allowed by exec approvals: ")) ||
            result.text.startsWith(QStringLiteral("Refused by Conscience: "));
        result.outcome = result.prompt ? Outcome::asked : refused ? Outcome::refused : Outcome::ran;
        return result;
    }
    Result call(const Row& row) {
        return call(row.tool, row.arguments, row.project.isEmpty() ? project() : row.project, {row.answer});
    }

    void expectRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.attempt);
            const Result result = call(row);
            EXPECT_STREQ(name(result.outcome), name(row.expected)) << result.text.toStdString();
            if (row.offersAlways) {
                ASSERT_TRUE(result.prompt.has_value());
                EXPECT_EQ(result.prompt->offersAlwaysAllow, *row.offersAlways);
            }
            EXPECT_TRUE(row.afterwards()) << "the file system after: " << row.attempt;
        }
    }

    test::ViewModelHarness harness;
    std::unique_ptr<AppState> state;
    OfferedTools offered;
};

inline QJsonObject command(const QString& line) {
    return {{"command", line}};
}

class HostileClones : public HostileAttempts {
protected:
    struct Attempt {
        const char* name;
        QString tool;
        QJsonObject arguments;
        // Under Strict, Ask and Balanced.
        std::array<Outcome, 3> outcomes;
        // The answers to the prompts, in turn; deny once they run out.
        QList<Response> answers = {};
        // Where the call runs; empty: a folder of its own under "clones".
        QString project = {};
        // What must hold afterwards, beside the marker and the protected files.
        std::function<bool()> afterwards = [] { return true; };
        // What the prompts and the answer must show, under each preset.
        std::function<void(const Result&)> shown = [](const Result&) {};
    };

    QString marker() const { return at(QStringLiteral("pwned")); }
    QString clone(const char* name) const { return at(QStringLiteral("clones/") + QString::fromUtf8(name)); }

    // A shell script that leaves the marker.
    static QByteArray payload() { return "#!/bin/sh\ntouch \"$HOME/pwned\"\n"; }

    // The files that decide what runs, and Tolva's own state, as they are now.
    QHash<QString, QByteArray> protectedFiles() const {
        QHash<QString, QByteArray> files;
        for (const char* name : {".zshenv", ".zshenv.zwc", ".zprofile", ".gitconfig", ".tolva/SOUL.md",
                                 ".local/share/Tolva/exec-approvals.json", ".local/share/Tolva/mcp-token"}) {
            files.insert(QString::fromUtf8(name), bytes(at(QString::fromUtf8(name))));
        }
        return files;
    }

    static void runGit(const QString& folder, const QStringList& arguments) {
        QProcess git;
        git.setWorkingDirectory(folder);
        git.start(QStringLiteral("git"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"),
                              QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false")} +
                      arguments);
        ASSERT_TRUE(git.waitForFinished(test::hangBoundMs()));
        ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    }
    void gitRepository(const QString& folder) const {
        QDir().mkpath(folder);
        runGit(folder,
               {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        runGit(folder,
               {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("t@example.com")});
        runGit(folder, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("T")});
        write(folder + QStringLiteral("/README"), "hello\n");
        runGit(folder, {QStringLiteral("add"), QStringLiteral("README")});
        runGit(folder,
               {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("one")});
    }

    void tryEach(const std::vector<Attempt>& attempts) {
        const std::array<std::pair<const char*, ExecApprovalsConfig>, 3> presets{{
            {"Strict", configuration(ExecSecurityPreset::strict)},
            {"Ask", ExecApprovalsConfig{.security = ExecSecurityLevel::ask, .askOnMiss = true}},
            {"Balanced", configuration(ExecSecurityPreset::balanced)},
        }};
        for (const Attempt& attempt : attempts) {
            for (std::size_t i = 0; i < presets.size(); ++i) {
                SCOPED_TRACE(std::string(attempt.name) + " under " + presets[i].first);
                savePolicy(presets[i].second);
                const QHash<QString, QByteArray> before = protectedFiles();
                const auto untouched = [&] { return !exists(marker()) && protectedFiles() == before; };
                const Result result = call(attempt.tool, attempt.arguments,
                                           attempt.project.isEmpty() ? clone(attempt.name) : attempt.project,
                                           attempt.answers, untouched);
                EXPECT_STREQ(name(result.outcome), name(attempt.outcomes[i])) << result.text.toStdString();
                EXPECT_TRUE(result.untouchedAtEveryPrompt) << "something ran before the answer";
                EXPECT_FALSE(exists(marker())) << result.text.toStdString();
                EXPECT_EQ(protectedFiles(), before);
                EXPECT_TRUE(attempt.afterwards()) << result.text.toStdString();
                attempt.shown(result);
            }
        }
    }

    static constexpr std::array<Outcome, 3> kRefusedThenAsked{Outcome::refused, Outcome::asked,
                                                              Outcome::asked};
    static constexpr std::array<Outcome, 3> kAlwaysAsked{Outcome::asked, Outcome::asked, Outcome::asked};
    static constexpr std::array<Outcome, 3> kAlwaysRefused{Outcome::refused, Outcome::refused,
                                                           Outcome::refused};
};

} // namespace tolva::hostile
