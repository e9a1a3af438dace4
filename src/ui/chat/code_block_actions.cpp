/*
 * Carries out what the buttons of one code block ask for and keeps the flags the block is drawn
 * from. Language tags are lowered and looked up in fixed tables, which decide whether a block may
 * run and which extension its scratch file gets. A run starts in runInTerminal(), waits for the
 * runner inside the coroutine run(), and ends as a CodeRunOutcome parsed from the runner's text.
 * Apply and undo go through the applier, whose answer decides whether the flags move. Signals are
 * sent after the flags are set, so a listener can read the new state at once.
 */
#include "ui/chat/code_block_actions.h"

#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"
#include "sandbox/sandbox.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <array>
#include <utility>

namespace tolva {

namespace {

constexpr std::array kShellLanguages{u"shell", u"bash", u"zsh", u"sh", u"fish", u"terminal", u"console"};

// One row of the extension table. `language` must be in lower case, as scratchFileExtension()
// lowers the tag but not the entry; `extension` has no dot, since scratchFilePath() brings it.
struct ExtensionEntry {
    std::u16string_view language;
    std::u16string_view extension;
};

// Every extension here is one the desktop maps to a text editor; an unknown
// tag must not become an extension, since the tag is model text. Shell and
// markup that a browser renders are absent on purpose: opened by type, a ".sh"
// may be run and an ".html" or ".svg" runs its scripts, so they open as text.
constexpr std::array kExtensions{
    ExtensionEntry{u"javascript", u"js"}, ExtensionEntry{u"js", u"js"},
    ExtensionEntry{u"jsx", u"jsx"},       ExtensionEntry{u"typescript", u"ts"},
    ExtensionEntry{u"ts", u"ts"},         ExtensionEntry{u"tsx", u"tsx"},
    ExtensionEntry{u"python", u"py"},     ExtensionEntry{u"py", u"py"},
    ExtensionEntry{u"markdown", u"md"},   ExtensionEntry{u"md", u"md"},
    ExtensionEntry{u"ruby", u"rb"},       ExtensionEntry{u"rb", u"rb"},
    ExtensionEntry{u"swift", u"swift"},   ExtensionEntry{u"c", u"c"},
    ExtensionEntry{u"cpp", u"cpp"},       ExtensionEntry{u"c++", u"cpp"},
    ExtensionEntry{u"objc", u"m"},        ExtensionEntry{u"java", u"java"},
    ExtensionEntry{u"kotlin", u"kt"},     ExtensionEntry{u"go", u"go"},
    ExtensionEntry{u"rust", u"rs"},       ExtensionEntry{u"rs", u"rs"},
    ExtensionEntry{u"json", u"json"},     ExtensionEntry{u"yaml", u"yaml"},
    ExtensionEntry{u"yml", u"yaml"},      ExtensionEntry{u"toml", u"toml"},
    ExtensionEntry{u"xml", u"xml"},       ExtensionEntry{u"css", u"css"},
    ExtensionEntry{u"scss", u"scss"},     ExtensionEntry{u"sql", u"sql"},
};

QString lowered(QStringView language) {
    return language.toString().toLower();
}

// The runner used when none was wired. It reports `ran` as false, which CodeRunOutcome::from()
// turns into Kind::refused, so the block shows "Not run" with this text below it.
class InertRunner final : public CodeBlockRunner {
public:
    QString workingDirectory() const override { return QString(); }
    QCoro::Task<CodeRunResult> run(QString, CancellationToken) override {
        co_return CodeRunResult{.ran = false,
                                .text = QStringLiteral("Running commands is not available here.")};
    }
};

} // namespace

bool isShellLanguage(QStringView language) {
    if (language.isEmpty()) {
        return true;
    }
    const QString tag = lowered(language);
    return std::ranges::any_of(kShellLanguages, [&](std::u16string_view shell) {
        return tag == QStringView(shell.data(), static_cast<qsizetype>(shell.size()));
    });
}

// The scan ends at the first match. "C++" is lowered to "c++" and gives "cpp"; "bash" is not in
// the table and gives "txt".
QString scratchFileExtension(QStringView language) {
    const QString tag = lowered(language);
    for (const ExtensionEntry& entry : kExtensions) {
        if (tag == QStringView(entry.language.data(), static_cast<qsizetype>(entry.language.size()))) {
            return QString::fromUtf16(entry.extension.data(), static_cast<qsizetype>(entry.extension.size()));
        }
    }
    return QStringLiteral("txt");
}

std::expected<QString, QString> scratchFilePath(QStringView language) {
    const auto folder = Paths::privateTemporary();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return *folder + QStringLiteral("/tolva_snippet.") + scratchFileExtension(language);
}

CodeRunOutcome CodeRunOutcome::from(const CodeRunResult& result, bool stopped) {
    if (!result.ran) {
        return {.kind = Kind::refused, .exitStatus = std::nullopt, .text = result.text};
    }
    if (result.text.startsWith(u"Error: ")) {
        return {.kind = Kind::failed, .exitStatus = std::nullopt, .text = result.text};
    }
    // Zero stands until a note says otherwise. A stopped run is read in the same way, so it keeps
    // whatever status its text gives.
    CodeRunOutcome outcome{
        .kind = stopped ? Kind::stopped : Kind::exited, .exitStatus = 0, .text = result.text};
    // The confinement line comes after the exit note; it is shown again below the output.
    const bool confined = CommandConfinement::takeNote(outcome.text);
    // Both patterns are anchored at the end, so they can match only once the confinement line is
    // off the text.
    static const QRegularExpression silent(QStringLiteral("^\\(no output, exit code: (-?\\d+)\\)$"));
    static const QRegularExpression note(QStringLiteral("\\n\\[Exit code: (-?\\d+)\\]$"));
    if (const QRegularExpressionMatch match = silent.match(outcome.text); match.hasMatch()) {
        outcome.exitStatus = match.captured(1).toInt();
        outcome.text.clear();
    } else if (const QRegularExpressionMatch match = note.match(outcome.text); match.hasMatch()) {
        outcome.exitStatus = match.captured(1).toInt();
        // The match starts at the line break before the note, so that goes too: "done\n[Exit code:
        // 2]" leaves "done" and status 2.
        outcome.text.truncate(match.capturedStart());
    }
    outcome.text = CommandConfinement::noted(std::move(outcome.text), confined);
    return outcome;
}

QString CodeRunOutcome::statusText() const {
    switch (kind) {
    case Kind::exited:
        return QStringLiteral("Exit status %1").arg(exitStatus.value_or(0));
    case Kind::stopped:
        return QStringLiteral("Stopped");
    case Kind::refused:
        return QStringLiteral("Not run");
    case Kind::failed:
        return QStringLiteral("Could not start");
    }
    return QString();
}

bool DesktopScratchFileOpener::open(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

CodeBlockServices CodeBlockServices::standard() {
    static InertRunner runner;
    // No project folder: every apply is refused with a message in the block.
    static CodeApplyService noProject{CodeApplyService::ProjectFolder()};
    // Holds a reference to `noProject`, which is declared first so that it is built before this
    // and destroyed after it.
    static CodeApplyServiceApplier applier(noProject);
    static DesktopScratchFileOpener opener;
    return {.runner = &runner,
            .applier = &applier,
            .opener = &opener,
            .clock = &Clock::system(),
            .defaults = &UserDefaults::standard()};
}

CodeBlockActions::CodeBlockActions(QString language, QString code, std::optional<QString> filePath,
                                   std::optional<QString> blockId, CodeBlockServices services,
                                   QObject* parent)
    : QObject(parent), language_(std::move(language)), code_(std::move(code)), filePath_(std::move(filePath)),
      blockId_(std::move(blockId)), services_(services) {
    const CodeBlockServices fallback = CodeBlockServices::standard();
    services_.runner = services_.runner ? services_.runner : fallback.runner;
    services_.applier = services_.applier ? services_.applier : fallback.applier;
    services_.opener = services_.opener ? services_.opener : fallback.opener;
    services_.clock = services_.clock ? services_.clock : fallback.clock;
    services_.defaults = services_.defaults ? services_.defaults : fallback.defaults;
}

// Nothing runs without a block on screen to stop it.
CodeBlockActions::~CodeBlockActions() {
    // The run() coroutine may still be waiting; once the runner's task completes, it finds its
    // QPointer null and leaves without touching this object.
    runCancellation_.cancel();
}

void CodeBlockActions::setContent(QString language, QString code) {
    language_ = std::move(language);
    code_ = std::move(code);
}

CodeBlockActions::BarState CodeBlockActions::barState() const {
    // The two flags are not set together, as apply and reject both demand the pending state. Undo
    // leads back from applied to pending; nothing clears `rejected_`, so a rejected block stays
    // rejected.
    if (applied_) {
        return BarState::applied;
    }
    return rejected_ ? BarState::rejected : BarState::pending;
}

void CodeBlockActions::copyToClipboard() {
    QGuiApplication::clipboard()->setText(code_, QClipboard::Clipboard);
    setCopied(true);
    // Timers that have fired are dropped here, on the next press, rather than in their own
    // callback, where a timer would be destroyed while it runs.
    std::erase_if(copyResets_, [](const std::unique_ptr<ClockTimer>& timer) { return !timer->isPending(); });
    // The timers belong to this object, so a reset never reaches a block that is gone.
    copyResets_.push_back(services_.clock->schedule(kCopyConfirmation, [this] { setCopied(false); }));
}

void CodeBlockActions::setCopied(bool copied) {
    // Presses at 0 s and 1 s give one change to true; the first timer resets it at 2 s, and the
    // second, at 3 s, finds nothing to change and sends no signal.
    if (copied_ != copied) {
        copied_ = copied;
        Q_EMIT copiedChanged(copied);
    }
}

QString CodeBlockActions::runFolder() const {
    return services_.runner->workingDirectory();
}

void CodeBlockActions::runInTerminal() {
    if (!canRun() || running_) {
        return;
    }
    // Set before run() is called, because a task that completes at once, as InertRunner's does,
    // finishes the run inside that call. Set afterwards, these lines would wipe out its outcome.
    running_ = true;
    stopRequested_ = false;
    lastRun_.reset();
    // A fresh token, as the last one may have been cancelled by stopRun() and would end this run
    // too.
    runCancellation_ = CancellationToken();
    Q_EMIT runStateChanged();
    (void)run(code_, runCancellation_);
}

// Both parameters are copies kept in the coroutine's frame: setContent() may replace `code_` while
// the runner is still at work.
QCoro::Task<> CodeBlockActions::run(QString code, CancellationToken cancellation) {
    // The runner outlives every block; this block may not outlive the run.
    CodeBlockRunner& runner = *services_.runner;
    // Becomes null when this object is destroyed, which can happen while the coroutine waits;
    // after the co_await no member may be used before this is tested.
    const QPointer<CodeBlockActions> self(this);
    QCoro::Task<CodeRunResult> running = runner.run(std::move(code), cancellation);
    const CodeRunResult result = co_await running;
    if (!self) {
        co_return;
    }
    running_ = false;
    lastRun_ = CodeRunOutcome::from(result, stopRequested_);
    Q_EMIT runStateChanged();
}

void CodeBlockActions::stopRun() {
    if (running_) {
        stopRequested_ = true;
        runCancellation_.cancel();
    }
}

std::expected<QString, QString> CodeBlockActions::openScratchFile() {
    const auto scratch = scratchFilePath(language_);
    if (!scratch) {
        qCWarning(TolvaLogger::general).noquote() << "Cannot write the scratch file:" << scratch.error();
        return std::unexpected(scratch.error());
    }
    const QString& path = *scratch;
    if (const auto written = AtomicFile::write(path, code_.toUtf8()); !written) {
        qCWarning(TolvaLogger::general).noquote() << "Cannot write the scratch file:" << written.error();
        return std::unexpected(written.error());
    }
    if (!services_.opener->open(path)) {
        qCWarning(TolvaLogger::general) << "No application opened the scratch file.";
        return std::unexpected(QStringLiteral("No application could open the file."));
    }
    return path;
}

void CodeBlockActions::applyCode() {
    // The applier call dereferences both optionals, which hasApplyBar() has checked. A block that
    // is already applied or rejected is left alone, so a repeated call does not write twice.
    if (!hasApplyBar() || barState() != BarState::pending) {
        return;
    }
    const auto result = services_.applier->apply(*blockId_, code_, *filePath_);
    if (!result) {
        // The bar stays pending, so the user sees the error and can press Apply again.
        applyError_ = result.error();
    } else {
        // The change is in the file now; an error from an earlier try no longer holds.
        applied_ = true;
        applyError_.reset();
    }
    Q_EMIT applyStateChanged();
}

void CodeBlockActions::undoApply() {
    if (!hasApplyBar() || barState() != BarState::applied) {
        return;
    }
    const auto result = services_.applier->undo(*blockId_, *filePath_);
    if (!result) {
        // `applied_` stays true, so Undo remains on offer beside the error.
        applyError_ = result.error();
    } else {
        applied_ = false;
        applyError_.reset();
    }
    Q_EMIT applyStateChanged();
}

void CodeBlockActions::rejectCode() {
    if (!blockId_ || barState() != BarState::pending) {
        return;
    }
    services_.applier->reject(*blockId_);
    rejected_ = true;
    Q_EMIT applyStateChanged();
}

} // namespace tolva

#include "moc_code_block_actions.cpp"
