#include "ui/chat/code_block_actions.h"

#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"
#include "tools/exec/child_process.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include <array>
#include <utility>

namespace tolva {

namespace {

constexpr std::array kShellLanguages{u"shell", u"bash", u"zsh", u"sh", u"fish", u"terminal", u"console"};

struct ExtensionEntry {
    std::u16string_view language;
    std::u16string_view extension;
};

// Every extension here is one the desktop maps to a text editor; an unknown
// tag must not become an extension, since the tag is model text.
constexpr std::array kExtensions{
    ExtensionEntry{u"javascript", u"js"}, ExtensionEntry{u"js", u"js"},
    ExtensionEntry{u"jsx", u"jsx"},       ExtensionEntry{u"typescript", u"ts"},
    ExtensionEntry{u"ts", u"ts"},         ExtensionEntry{u"tsx", u"tsx"},
    ExtensionEntry{u"python", u"py"},     ExtensionEntry{u"py", u"py"},
    ExtensionEntry{u"shell", u"sh"},      ExtensionEntry{u"bash", u"sh"},
    ExtensionEntry{u"zsh", u"sh"},        ExtensionEntry{u"sh", u"sh"},
    ExtensionEntry{u"markdown", u"md"},   ExtensionEntry{u"md", u"md"},
    ExtensionEntry{u"ruby", u"rb"},       ExtensionEntry{u"rb", u"rb"},
    ExtensionEntry{u"swift", u"swift"},   ExtensionEntry{u"c", u"c"},
    ExtensionEntry{u"cpp", u"cpp"},       ExtensionEntry{u"c++", u"cpp"},
    ExtensionEntry{u"objc", u"m"},        ExtensionEntry{u"java", u"java"},
    ExtensionEntry{u"kotlin", u"kt"},     ExtensionEntry{u"go", u"go"},
    ExtensionEntry{u"rust", u"rs"},       ExtensionEntry{u"rs", u"rs"},
    ExtensionEntry{u"json", u"json"},     ExtensionEntry{u"yaml", u"yaml"},
    ExtensionEntry{u"yml", u"yaml"},      ExtensionEntry{u"toml", u"toml"},
    ExtensionEntry{u"html", u"html"},     ExtensionEntry{u"xml", u"xml"},
    ExtensionEntry{u"css", u"css"},       ExtensionEntry{u"scss", u"scss"},
    ExtensionEntry{u"sql", u"sql"},
};

QString lowered(QStringView language) {
    return language.toString().toLower();
}

class InertRunner final : public CodeBlockRunner {
public:
    void run(const QString&) override {
        qCInfo(TolvaLogger::general) << "Running code blocks is not connected; the block was not run.";
    }
};

class InertApplier final : public CodeBlockApplier {
public:
    std::expected<void, QString> apply(const QString&, const QString&, const QString&) override {
        return std::unexpected(QStringLiteral("Applying code is not available."));
    }
    std::expected<void, QString> undo(const QString&, const QString&) override {
        return std::unexpected(QStringLiteral("No undo data available for this block."));
    }
    void reject(const QString&) override {}
};

// Lives until the child has ended; nothing of the block that started it is touched.
QCoro::Task<> runDetached(ChildCommand command, Clock& clock) {
    const auto outcome = co_await runChild(std::move(command), clock, CancellationToken{});
    if (!outcome) {
        qCWarning(TolvaLogger::general).noquote() << "[Tolva] runInTerminal failed:" << outcome.error();
    }
}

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

LoginShellCodeRunner::LoginShellCodeRunner(Clock& clock, Clock::Duration timeLimit)
    : clock_(clock), timeLimit_(timeLimit) {}

void LoginShellCodeRunner::run(const QString& code) {
    const std::optional<QString> shell = ProgramPaths::shared().resolve(QStringLiteral("zsh"));
    if (!shell) {
        qCWarning(TolvaLogger::general).noquote() << "[Tolva] runInTerminal failed: zsh is not installed";
        return;
    }
    ChildCommand command{
        .program = *shell,
        .arguments = {QStringLiteral("-l"), QStringLiteral("-c"), code},
        .workingDirectory = std::nullopt,
        .timeout = timeLimit_,
        .gracePeriod = std::chrono::seconds(2),
        // The output is never shown; keep next to nothing of it.
        .retainedUnits = 1024,
        .environment = std::nullopt,
    };
    runDetached(std::move(command), clock_);
}

bool DesktopScratchFileOpener::open(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

CodeBlockServices CodeBlockServices::standard() {
    static InertRunner runner;
    static InertApplier applier;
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

CodeBlockActions::~CodeBlockActions() = default;

void CodeBlockActions::setContent(QString language, QString code) {
    language_ = std::move(language);
    code_ = std::move(code);
}

CodeBlockActions::BarState CodeBlockActions::barState() const {
    if (applied_) {
        return BarState::applied;
    }
    return rejected_ ? BarState::rejected : BarState::pending;
}

void CodeBlockActions::copyToClipboard() {
    QGuiApplication::clipboard()->setText(code_, QClipboard::Clipboard);
    setCopied(true);
    std::erase_if(copyResets_, [](const std::unique_ptr<ClockTimer>& timer) { return !timer->isPending(); });
    // The timers belong to this object, so a reset never reaches a block that is gone.
    copyResets_.push_back(services_.clock->schedule(kCopyConfirmation, [this] { setCopied(false); }));
}

void CodeBlockActions::setCopied(bool copied) {
    if (copied_ != copied) {
        copied_ = copied;
        Q_EMIT copiedChanged(copied);
    }
}

void CodeBlockActions::runInTerminal() {
    if (canRun()) {
        services_.runner->run(code_);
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
    if (!hasApplyBar() || barState() != BarState::pending) {
        return;
    }
    const auto result = services_.applier->apply(*blockId_, code_, *filePath_);
    if (!result) {
        applyError_ = result.error();
    } else {
        applied_ = true;
    }
    Q_EMIT applyStateChanged();
}

void CodeBlockActions::undoApply() {
    if (!hasApplyBar() || barState() != BarState::applied) {
        return;
    }
    const auto result = services_.applier->undo(*blockId_, *filePath_);
    if (!result) {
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
