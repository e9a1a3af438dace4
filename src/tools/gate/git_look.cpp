/*
 * Asks git itself what a git command would touch or start, and turns its text output into absolute
 * paths and settings. Each child process goes through GateLook::run. The functions share no
 * mutable state; the only link between them is that the list from repositoryPrograms feeds
 * readOnlyOptions and ofRepository. A failed run comes back from hooks and changedFiles as its
 * error text, but from repositoryPrograms as an empty list. Those that ask about configuration
 * call GateLook::run directly, since the options readGit puts in front are settings themselves and
 * would show in the answer.
 */
#include "tools/gate/git_look.h"

#include "tools/exec/git_options.h"
#include "tools/gate/gate_look.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <iterator>

namespace tolva::GitLook {

namespace {

// The hooks git runs in a working copy, the server's own left out.
constexpr std::array<QStringView, 17> kHookNames{
    u"applypatch-msg",
    u"pre-applypatch",
    u"post-applypatch",
    u"pre-commit",
    u"pre-merge-commit",
    u"prepare-commit-msg",
    u"commit-msg",
    u"post-commit",
    u"pre-rebase",
    u"post-checkout",
    u"post-merge",
    u"pre-push",
    u"reference-transaction",
    u"pre-auto-gc",
    u"post-rewrite",
    u"post-index-change",
    u"fsmonitor-watchman",
};

QStringList lines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// `git`, `folder` and `clock` are held by reference across the suspension, so the caller must keep
// them alive until the task ends; changedFiles does so by awaiting it in its own frame.
QCoro::Task<std::expected<QString, QString>> readGit(const QString& git, QStringList arguments,
                                                     const QString& folder, Clock& clock,
                                                     CancellationToken cancellation) {
    QCoro::Task<std::expected<QString, QString>> running =
        GateLook::run(git, GitOptions::readOnly() + arguments, folder, clock, std::move(cancellation));
    co_return co_await running;
}

} // namespace

QCoro::Task<std::expected<Hooks, QString>> hooks(QString git, QString folder, Clock& clock,
                                                 CancellationToken cancellation) {
    // Without the read-only options' hooks setting: it is the repository's own
    // setting that is wanted here, and rev-parse runs no hook.
    QCoro::Task<std::expected<QString, QString>> asking =
        GateLook::run(git,
                      {QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
                       QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("hooks")},
                      folder, clock, std::move(cancellation));
    const std::expected<QString, QString> answer = co_await asking;
    if (!answer) {
        co_return std::unexpected(answer.error());
    }
    const QString listed = lines(*answer).value(0);
    Hooks found;
    // git answers relative to the folder it ran in unless the path is absolute: ".git/hooks" asked
    // from /w/p becomes /w/p/.git/hooks, while an absolute core.hooksPath stands as it is.
    found.folder = QDir::cleanPath(QDir::isAbsolutePath(listed) ? listed : folder + u'/' + listed);
    for (const QStringView name : kHookNames) {
        const QFileInfo hook(found.folder + u'/' + name.toString());
        // git skips a hook file that is not executable, so one without that permission is not
        // reported.
        if (hook.isFile() && hook.isExecutable()) {
            found.hooks.append(hook.absoluteFilePath());
        }
    }
    co_return found;
}

QCoro::Task<std::expected<QStringList, QString>> changedFiles(QString git, QString folder, QString toolName,
                                                              ToolArguments arguments, Clock& clock,
                                                              CancellationToken cancellation) {
    // The token is copied here, not moved, because the listing further down needs it again. This
    // question comes before the tool is looked at, so a folder outside a working tree ends in an
    // error for every tool name.
    QCoro::Task<std::expected<QString, QString>> topAsking = readGit(
        git, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}, folder, clock, cancellation);
    const std::expected<QString, QString> top = co_await topAsking;
    if (!top) {
        co_return std::unexpected(top.error());
    }
    const QString topLevel = lines(*top).value(0);
    // With -z names come unquoted and end in NUL, so a name holding a line feed or a non-ASCII
    // letter arrives as it is on disk.
    const QStringList listFlags{QStringLiteral("--name-only"), QStringLiteral("-z")};
    QStringList vector;
    if (toolName == u"git_pull") {
        co_return QStringList{topLevel};
    }
    if (toolName == u"git_checkout") {
        const QString target = arguments.text(u"target").value_or(QString());
        // The form that restores named paths needs no git listing: the paths are the answer. They
        // are relative to `folder`, not to the top level, so "../a.c" from /w/p/src gives
        // /w/p/a.c.
        if (target == u"--") {
            QStringList files;
            for (const QString& path : arguments.textList(u"paths").value_or(QStringList())) {
                files.append(QDir::cleanPath(QDir::isAbsolutePath(path) ? path : folder + u'/' + path));
            }
            co_return files;
        }
        // A diff against one commit compares it with the working tree, so files with uncommitted
        // edits are listed too. The closing "--" makes git read the target as a revision even
        // where a file has the same name.
        vector = QStringList{QStringLiteral("diff")} + GitOptions::noDiffPrograms() + listFlags +
                 QStringList{target, QStringLiteral("--")};
    } else if (toolName == u"git_reset") {
        const QString mode = arguments.text(u"mode").value_or(QString());
        if (mode != u"hard" && mode != u"merge" && mode != u"keep") {
            // The others leave the working tree as it is.
            co_return QStringList();
        }
        vector =
            QStringList{QStringLiteral("diff")} + GitOptions::noDiffPrograms() + listFlags +
            QStringList{arguments.text(u"target").value_or(QStringLiteral("HEAD")), QStringLiteral("--")};
    } else if (toolName == u"git_stash") {
        if (arguments.text(u"action") == std::optional(QStringLiteral("push"))) {
            vector = QStringList{QStringLiteral("diff")} + GitOptions::noDiffPrograms() + listFlags +
                     QStringList{QStringLiteral("HEAD"), QStringLiteral("--")};
        } else {
            // Untracked files kept in the stash are written back as well, and git shows them only
            // when asked.
            vector = QStringList{QStringLiteral("stash"), QStringLiteral("show"),
                                 QStringLiteral("--include-untracked")} +
                     GitOptions::noDiffPrograms() + listFlags + QStringList{QStringLiteral("stash@{0}")};
        }
    } else {
        co_return QStringList();
    }
    QCoro::Task<std::expected<QString, QString>> listing = readGit(git, vector, folder, clock, cancellation);
    const std::expected<QString, QString> listed = co_await listing;
    if (!listed) {
        co_return std::unexpected(listed.error());
    }
    QStringList files;
    for (const QString& name : listed->split(QChar(0), Qt::SkipEmptyParts)) {
        // The diff names files from the top level even when run in a subfolder: "src/a.c" asked
        // from /w/p/src is /w/p/src/a.c, so joining to `folder` would double the "src".
        files.append(QDir::cleanPath(topLevel + u'/' + name));
    }
    co_return files;
}

QCoro::Task<QList<ConfiguredProgram>> repositoryPrograms(QString git, QString folder, Clock& clock,
                                                         CancellationToken cancellation) {
    // git lists section and variable names in lower case, so core.sshCommand is matched as
    // core.sshcommand; only the middle part, such as a driver's name, keeps its case.
    static const QString kProgramKeys = QStringLiteral(
        R"(^(filter\..+\.(clean|smudge|process)|core\.(sshcommand|gitproxy|askpass|editor|pager)|)"
        R"(credential\.(.+\.)?helper|gpg\.(.+\.)?program|merge\..+\.driver|sequence\.editor|)"
        R"(remote\..+\.(uploadpack|receivepack|vcs|promisor|url|pushurl)|url\..+\.(insteadof|pushinsteadof)|)"
        R"(extensions\.partialclone|protocol\..+\.allow)$)");
    QCoro::Task<std::expected<QString, QString>> reading = GateLook::run(
        git,
        {QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"), QStringLiteral("config"),
         QStringLiteral("--show-scope"), QStringLiteral("-z"), QStringLiteral("--get-regexp"), kProgramKeys},
        folder, clock, std::move(cancellation));
    const std::expected<QString, QString> listed = co_await reading;
    QList<ConfiguredProgram> programs;
    // None set ends with status 1, and outside a repository git runs nothing.
    if (!listed) {
        co_return programs;
    }
    // scope NUL key LF value NUL, for each setting.
    const QStringList fields = listed->split(QChar(0));
    // Empty fields are kept so that the pairs stay aligned. Two settings split into five fields,
    // the last one empty after the final NUL; i takes 0 and 2, and the bound stops it at 4.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString& scope = fields.at(i);
        const QString& setting = fields.at(i + 1);
        const qsizetype lineFeed = setting.indexOf(u'\n');
        // A key written without "=" has no line feed: indexOf gives -1, left(-1) returns the whole
        // string as the key, and the value stays empty. Only the first line feed separates, so a
        // value may hold more.
        ConfiguredProgram program{setting.left(lineFeed),
                                  lineFeed < 0 ? QString() : setting.mid(lineFeed + 1),
                                  scope == u"local" || scope == u"worktree"};
        // An address runs a program of its own only through a remote helper
        // ("ext::<command>", "<helper>::<address>").
        const bool address =
            program.key.endsWith(QStringLiteral(".url")) || program.key.endsWith(QStringLiteral(".pushurl"));
        if (address && !program.value.contains(QStringLiteral("::"))) {
            continue;
        }
        // Which transports git may use is read for every scope: a read switches
        // off each one allowed anywhere.
        if (!program.ofRepository && !program.key.startsWith(QStringLiteral("protocol."))) {
            continue;
        }
        programs.append(std::move(program));
    }
    co_return programs;
}

QStringList readOnlyOptions(const QList<ConfiguredProgram>& programs) {
    QStringList options;
    for (const ConfiguredProgram& program : programs) {
        if (program.key.startsWith(QStringLiteral("protocol."))) {
            // The known ones are off in every read already.
            const QString protocol = program.key.section(u'.', 1, -2);
            const QString option = QStringLiteral("protocol.%1.allow=never").arg(protocol);
            if (!GitOptions::kKnownProtocols.contains(protocol) && !options.contains(option)) {
                options.append({QStringLiteral("-c"), option});
            }
            continue;
        }
        if (!program.key.startsWith(QStringLiteral("filter."))) {
            continue;
        }
        const QString driver = program.key.section(u'.', 0, -2);
        // All three commands are emptied whichever one was listed, as another may be set in a
        // scope that repositoryPrograms leaves out. "filter.x.clean" gives "filter.x" and so six
        // list items; a later "filter.x.smudge" adds none.
        for (const char* kind : {".clean=", ".smudge=", ".process="}) {
            const QString option = driver + QString::fromLatin1(kind);
            if (!options.contains(option)) {
                options.append({QStringLiteral("-c"), option});
            }
        }
    }
    return options;
}

QList<ConfiguredProgram> ofRepository(const QList<ConfiguredProgram>& programs) {
    QList<ConfiguredProgram> own;
    // Keeps the order of `programs`; what drops out is the transport settings read from other
    // scopes.
    std::ranges::copy_if(programs, std::back_inserter(own),
                         [](const ConfiguredProgram& program) { return program.ofRepository; });
    return own;
}

} // namespace tolva::GitLook
