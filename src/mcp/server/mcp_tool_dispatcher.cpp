/*
 * Runs a tool by name and answers with one text, whether the tool worked or failed. dispatch
 * checks the arguments and sends the file tools through inRoot, which resolves the path against
 * the workspace root and runs the blocking work on a worker. The file helpers therefore open the
 * resolved location but name the client's own path in their messages. Searching with grep waits
 * for a child process and reading a URL waits for the network, while the clipboard is used
 * directly on the calling thread. Nothing is kept between calls.
 */
#include "mcp/server/mcp_tool_dispatcher.h"

#include "core/confined_file.h"
#include "core/graphemes.h"
#include "tools/exec/child_process.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/web_fetch.h"
#include "tools/exec/worker_task.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

namespace tolva::MCPToolDispatcher {

namespace {

using namespace std::chrono_literals;

// Applied by cut() to grep output and fetched bodies only; read_file returns its text whole. The
// unit is what Graphemes counts, not bytes.
constexpr qsizetype kOutputCharacters = 50000;
constexpr qsizetype kMaxFoundFiles = 200;
const QString kTruncated = QStringLiteral("\n... (truncated)");
const QString kOutside = QStringLiteral("Error: path is outside workspace root");

// The marker comes on top of the limit: a text of 50001 characters keeps its first 50000 and gains
// kTruncated, one of exactly 50000 comes back unchanged.
QString cut(const QString& text) {
    if (Graphemes::count(text) <= kOutputCharacters) {
        return text;
    }
    return Graphemes::prefix(text, kOutputCharacters) + kTruncated;
}

// "~" and "~user" name home folders; every other path stays as the client wrote it.
QString expanded(const QString& path) {
    return path.startsWith(u'~') ? ToolPaths::resolvePath(path, QDir::currentPath()) : path;
}

// Works on the text alone: a relative path is taken from the process's current folder, and ".",
// ".." and doubled slashes are folded away. Links are not followed here.
QString normalised(const QString& path) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Compares whole path components: with root "/work/app", "/work/app/src" is inside but
// "/work/application" is not, because a slash must follow the root. The root "/" has its own case,
// as adding a slash would look for "//". Both paths must be absolute and clean, since
// "/work/app/../x" would pass this test.
bool isWithin(const QString& path, const QString& root) {
    if (root == u"/") {
        return path.startsWith(u'/');
    }
    return path == root || path.startsWith(root + u'/');
}

// The real location of `path` (absolute, clean), links resolved; for a path not
// there yet, its nearest existing parent's, with the missing rest appended.
std::optional<QString> realLocation(const QString& path) {
    QString existing = path;
    QStringList rest;
    // Climbs until something exists, keeping the names it passes in order. For "/w/a/b.txt" where
    // only "/w" exists, `existing` ends as "/w" and `rest` as "a", "b.txt". The parent of "/" is
    // "/" again, so the loop has to stop there by itself.
    while (!ConfinedFile::itemExists(existing)) {
        if (existing == u"/") {
            break;
        }
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath is empty when the item cannot be resolved, as with a link whose target is
    // gone, and there is then no real location to give.
    if (real.isEmpty()) {
        return std::nullopt;
    }
    return rest.isEmpty() ? real : QDir::cleanPath(real + u'/' + rest.join(u'/'));
}

// Returns an empty string on success, else the text to answer with. QSaveFile fills a temporary
// file and replaces the target only in commit(), so a failure leaves the old content as it was.
// commit() also fails after a failed write(), so its result covers both steps.
QString writeText(const QString& file, const QString& text) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        return QStringLiteral("Error: ") + out.errorString();
    }
    out.write(text.toUtf8());
    if (!out.commit()) {
        return QStringLiteral("Error: ") + out.errorString();
    }
    return {};
}

// The isFile test turns away folders, and also pipes and devices, where readAll could block or
// never come to an end. Bytes that decodeUtf8 does not accept give no text either, so editFile
// never rewrites a file it could not decode.
std::optional<QString> readText(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        return std::nullopt;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return ConfinedFile::decodeUtf8(in.readAll());
}

QString readFile(const QString& path, const QString& real) {
    const std::optional<QString> text = readText(real);
    return text ? *text : QStringLiteral("Error: could not read file at ") + path;
}

QString writeFile(const QString& path, const QString& real, const QString& content) {
    if (const QString failed = writeText(real, content); !failed.isEmpty()) {
        return failed;
    }
    return QStringLiteral("OK: wrote %1 characters to ").arg(Graphemes::count(content)) + path;
}

QString editFile(const QString& path, const QString& real, const QString& oldText, const QString& newText) {
    std::optional<QString> text = readText(real);
    if (!text) {
        return QStringLiteral("Error: could not read file at ") + path;
    }
    // Every string contains the empty string, and replace() would then insert the new text between
    // all characters, so an empty old_text is answered as not found.
    if (oldText.isEmpty() || !text->contains(oldText)) {
        return QStringLiteral("Error: old_text not found in ") + path;
    }
    // Replaces every occurrence: changing "a" to "b" turns "a-a" into "b-b". To change one place,
    // the client must send enough of the text around it to make it unique.
    text->replace(oldText, newText);
    if (const QString failed = writeText(real, *text); !failed.isEmpty()) {
        return failed;
    }
    return QStringLiteral("OK: replaced text in ") + path;
}

QString listDirectory(const QString& path, const QString& real) {
    const QDir directory(real);
    // entryList gives an empty list for a folder it cannot read, so this test keeps such a folder
    // apart from an empty one, whose answer is an empty text.
    if (!QFileInfo(real).isDir() || !QFileInfo(real).isReadable()) {
        return QStringLiteral("Error: could not list directory at ") + path;
    }
    QStringList names =
        directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Compares code units, not the locale's order, so "Z" comes before "a" and the answer is the
    // same on every machine.
    std::sort(names.begin(), names.end());
    return names.join(u'\n');
}

QString searchFiles(const QString& directory, const QString& real, const QString& pattern) {
    QStringList found;
    const bool walked = SortedWalk::walk(real, [&](const SortedWalk::Entry& entry) {
        // The pattern is plain text, not a wildcard, and is looked for in the path relative to the
        // searched folder: "SRC/m" finds "src/main.cpp". An empty pattern would match everything
        // and is made to match nothing.
        if (!pattern.isEmpty() && entry.relativePath.contains(pattern, Qt::CaseInsensitive)) {
            found.append(entry.relativePath);
            // Ends the walk once the 200th match is stored, so a broad pattern does not go through
            // the rest of a large tree.
            if (found.size() >= kMaxFoundFiles) {
                return SortedWalk::Step::stop;
            }
        }
        return SortedWalk::Step::descend;
    });
    if (!walked) {
        return QStringLiteral("Error: could not enumerate ") + directory;
    }
    if (found.isEmpty()) {
        return QStringLiteral("No files matching '") + pattern + u'\'';
    }
    return found.join(u'\n');
}

QCoro::Task<QString> grepSearch(QString pattern, QString directory, std::optional<QString> filePattern) {
    ChildCommand command;
    command.program = QStringLiteral("/usr/bin/grep");
    if (filePattern) {
        // Joined to its option in a single argument, so a filter that begins with a dash is still
        // read as the option's value.
        command.arguments << QStringLiteral("--include=") + *filePattern;
    }
    // After "--" nothing the client sends is read as an option.
    command.arguments << QStringLiteral("-r") << QStringLiteral("-n") << QStringLiteral("--") << pattern
                      << directory;
    // grep has no time limit of its own here; this only keeps a stuck child from
    // living forever.
    command.timeout = 24h;
    command.gracePeriod = 2s;
    QCoro::Task<std::expected<ChildOutcome, QString>> run =
        runChild(std::move(command), Clock::system(), CancellationToken());
    const auto outcome = co_await run;
    if (!outcome) {
        co_return QStringLiteral("Error: ") + outcome.error();
    }
    const CapturedOutput& output = outcome->standardOutput;
    if (output.isEmpty()) {
        co_return QStringLiteral("No matches found for '") + pattern + u'\'';
    }
    // Output too long to keep whole still keeps far more than the cut in its head.
    co_return cut(output.head());
}

QCoro::Task<QString> readURL(QUrl url) {
    QCoro::Task<std::expected<WebResponse, QString>> fetched = WebFetch::get(url, {}, 10s);
    const auto response = co_await fetched;
    if (!response) {
        co_return QStringLiteral("Error: ") + response.error();
    }
    // A body that is not text is described by its size: 2048 such bytes give "(binary data, 2048
    // bytes)". The status line is added after the cut and does not count towards the limit; a
    // response without a status shows 0.
    const std::optional<QString> text = ConfinedFile::decodeUtf8(response->body);
    const QString body = text ? *text : QStringLiteral("(binary data, %1 bytes)").arg(response->body.size());
    co_return QStringLiteral("HTTP %1\n").arg(response->status.value_or(0)) + cut(body);
}

// The refusal for a path outside the root; else `work` on a worker, given the
// path's real location.
QCoro::Task<QString> inRoot(QString given, std::optional<QString> workspaceRoot,
                            std::function<QString(const QString&)> work) {
    // A refused path ends the call here, before `work` is ever run.
    const auto real = confinedPath(given, workspaceRoot);
    if (!real) {
        co_return real.error();
    }
    // The job owns both the work and the resolved path, so the worker uses nothing that lives in
    // this coroutine's frame.
    std::function<QString()> job = [work = std::move(work), file = *real] { return work(file); };
    QCoro::Task<QString> done = runOnWorker(std::move(job));
    co_return co_await done;
}

// Null when the application object is not a QGuiApplication, because the clipboard may only be
// asked for when there is one. Callers must test the result.
QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

} // namespace

std::expected<QString, QString> confinedPath(const QString& path,
                                             const std::optional<QString>& workspaceRoot) {
    // An empty root is refused like a missing one: normalised() would turn it into the process's
    // current folder and open that to clients.
    if (!workspaceRoot || workspaceRoot->isEmpty()) {
        return std::unexpected(QStringLiteral("Error: no workspace root configured — file access denied"));
    }
    const QString root = normalised(*workspaceRoot);
    // A relative path names a place in the project the server serves, never in
    // the process's folder (HOME when the app was started from the desktop).
    const QString target = QDir::cleanPath(QDir(root).absoluteFilePath(path));
    // Tests the text first, before links are resolved: with root "/w", "../etc/x" has become
    // "/etc/x" and is refused. An absolute path is kept as given by absoluteFilePath and has to
    // pass the same test.
    if (!isWithin(target, root)) {
        return std::unexpected(kOutside);
    }
    // The text lies inside; where it really leads must too.
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const std::optional<QString> real = realLocation(target);
    // The resolved path is compared with the resolved root, as the root may itself be reached
    // through a link: if "/w" leads to "/data/w", then "/w/a" is really "/data/w/a" and would not
    // lie in "/w". A root that does not exist has no canonical path, so everything under it is
    // refused.
    if (realRoot.isEmpty() || !real || !isWithin(*real, realRoot)) {
        return std::unexpected(kOutside);
    }
    return *real;
}

std::expected<QString, QString> confinedArgument(const QString& path,
                                                 const std::optional<QString>& workspaceRoot) {
    return confinedPath(expanded(path), workspaceRoot);
}

std::optional<QString> checkPathTraversal(const QString& path, const std::optional<QString>& workspaceRoot) {
    const auto confined = confinedPath(path, workspaceRoot);
    return confined ? std::nullopt : std::optional<QString>(confined.error());
}

// The parameters are taken by value because the coroutine goes on after the caller's expression
// has ended; references could dangle after the first co_await.
QCoro::Task<QString> dispatch(QString name, QJsonObject arguments, std::optional<QString> workspaceRoot) {
    const ToolArguments args(std::move(arguments));
    const auto path = args.text(u"path");

    if (name == u"read_file" || name == u"list_directory") {
        if (!path) {
            co_return QStringLiteral("Error: missing path");
        }
        // Expanded before the check, since confinedPath would take "~/x" for a folder named "~"
        // inside the root.
        const QString given = expanded(*path);
        const bool read = name == u"read_file";
        QCoro::Task<QString> done = inRoot(given, workspaceRoot, [read, given](const QString& file) {
            return read ? readFile(given, file) : listDirectory(given, file);
        });
        co_return co_await done;
    }
    if (name == u"write_file") {
        const auto content = args.text(u"content");
        if (!path || !content) {
            co_return QStringLiteral("Error: missing path or content");
        }
        const QString given = expanded(*path);
        QCoro::Task<QString> done =
            inRoot(given, workspaceRoot,
                   [given, text = *content](const QString& file) { return writeFile(given, file, text); });
        co_return co_await done;
    }
    if (name == u"edit_file") {
        const auto oldText = args.text(u"old_text");
        const auto newText = args.text(u"new_text");
        if (!path || !oldText || !newText) {
            co_return QStringLiteral("Error: missing path, old_text, or new_text");
        }
        const QString given = expanded(*path);
        QCoro::Task<QString> done =
            inRoot(given, workspaceRoot, [given, from = *oldText, to = *newText](const QString& file) {
                return editFile(given, file, from, to);
            });
        co_return co_await done;
    }
    if (name == u"search_files") {
        const auto directory = args.text(u"directory");
        const auto pattern = args.text(u"pattern");
        if (!directory || !pattern) {
            co_return QStringLiteral("Error: missing directory or pattern");
        }
        const QString given = expanded(*directory);
        QCoro::Task<QString> done =
            inRoot(given, workspaceRoot, [given, text = *pattern](const QString& folder) {
                return searchFiles(given, folder, text);
            });
        co_return co_await done;
    }
    if (name == u"grep_search") {
        const auto pattern = args.text(u"pattern");
        if (!pattern) {
            co_return QStringLiteral("Error: missing pattern");
        }
        const QString given = expanded(args.text(u"directory").value_or(QStringLiteral(".")));
        const auto real = confinedPath(given, workspaceRoot);
        if (!real) {
            co_return real.error();
        }
        // grep -r follows only the operand's own link, which was just checked, so
        // the client's spelling of the folder stays in the output.
        QCoro::Task<QString> done = grepSearch(*pattern, given, args.text(u"file_pattern"));
        co_return co_await done;
    }
    if (name == u"web_search") {
        co_return QStringLiteral("Error: web_search is not available in MCP server mode. Use Tolva's chat "
                                 "interface for web searches.");
    }
    if (name == u"read_url") {
        const auto address = args.text(u"url");
        // A missing address becomes an empty QUrl, and StrictMode makes a malformed one invalid
        // instead of repairing it, so the one test below answers both cases.
        const QUrl url = address ? QUrl(*address, QUrl::StrictMode) : QUrl();
        if (!WebFetch::isWebAddress(url)) {
            co_return QStringLiteral("Error: missing or invalid url");
        }
        QCoro::Task<QString> done = readURL(url);
        co_return co_await done;
    }
    if (name == u"clipboard_read") {
        QClipboard* const board = clipboard();
        // Without a clipboard the answer is an empty text, just as for an empty clipboard;
        // clipboard_write answers with an error in that case.
        co_return board ? board->text() : QString();
    }
    if (name == u"clipboard_write") {
        const auto text = args.text(u"text");
        if (!text) {
            co_return QStringLiteral("Error: missing text");
        }
        QClipboard* const board = clipboard();
        if (!board) {
            co_return QStringLiteral("Error: no clipboard in this session");
        }
        board->setText(*text);
        co_return QStringLiteral("OK: copied %1 characters to clipboard").arg(Graphemes::count(*text));
    }
    // Every branch above returns, so only a name that matched none of them gets here.
    co_return QStringLiteral("Error: tool '") + name +
        QStringLiteral("' is not available in MCP server mode");
}

} // namespace tolva::MCPToolDispatcher
