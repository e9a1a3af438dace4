#pragma once

#include "core/cancellation_token.h"
#include "devservices/code_apply_service.h"
#include "os/clock.h"
#include "os/user_defaults.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringView>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace tolva {

// An untagged block counts as shell: answers often leave the tag off commands.
bool isShellLanguage(QStringView language);

// The extension of a block's scratch file, from a fixed table keyed by the
// lowercased fence tag; anything the table does not know gets "txt", so the
// model never picks a file name or extension.
QString scratchFileExtension(QStringView language);

// "tolva_snippet.<extension>" in the process's private temporary folder. Blocks
// with the same extension share one file; each open overwrites it. An error when
// there is no private temporary folder.
std::expected<QString, QString> scratchFilePath(QStringView language);

// What a runner gave for one block.
struct CodeRunResult {
    // False when the exec-approvals policy or the conscience check turned the
    // line down before it started; `text` then says why.
    bool ran = false;
    // The command's output with the runner's notes, or the refusal.
    QString text;
};

// What one run of a block came to, as the block shows it.
struct CodeRunOutcome {
    enum class Kind { exited, stopped, refused, failed };

    Kind kind = Kind::exited;
    // The exit status, or the number of the signal that ended the line; absent
    // when it never ran.
    std::optional<int> exitStatus;
    // What the command printed (standard error after "STDERR:"), or the reason it
    // did not run.
    QString text;

    // Reads the guarded command runner's text: a trailing "[Exit code: N]" note
    // or the "(no output, exit code: N)" line give the status, no note means 0,
    // and "Error: " means the line could not be started.
    static CodeRunOutcome from(const CodeRunResult& result, bool stopped);
    // "Exit status 0", "Stopped", "Not run", "Could not start".
    QString statusText() const;

    bool operator==(const CodeRunOutcome&) const = default;
};

// Runs a block's text as one command line, after the user has seen and
// confirmed it, under the same rules as the agent's commands.
class CodeBlockRunner {
public:
    virtual ~CodeBlockRunner() = default;
    // Where the lines run; shown with the command before the user confirms.
    virtual QString workingDirectory() const = 0;
    // Cancelling ends the line's whole process group; the task then completes
    // with what the line had printed.
    virtual QCoro::Task<CodeRunResult> run(QString code, CancellationToken cancellation) = 0;
};

// Writes a block into its target file and takes it back again. The error texts
// are shown to the user as they are.
class CodeBlockApplier {
public:
    virtual ~CodeBlockApplier() = default;
    virtual std::expected<void, QString> apply(const QString& blockId, const QString& code,
                                               const QString& filePath) = 0;
    virtual std::expected<void, QString> undo(const QString& blockId, const QString& filePath) = 0;
    // Records that the user turned the block down; no file is touched.
    virtual void reject(const QString& blockId) = 0;
};

// Apply, undo and reject through the service that keeps the blocks' states
// and the files' earlier bytes.
class CodeApplyServiceApplier final : public CodeBlockApplier {
public:
    explicit CodeApplyServiceApplier(CodeApplyService& service) : service_(service) {}
    std::expected<void, QString> apply(const QString& blockId, const QString& code,
                                       const QString& filePath) override {
        return service_.apply(blockId, code, filePath);
    }
    std::expected<void, QString> undo(const QString& blockId, const QString& filePath) override {
        return service_.undo(blockId, filePath);
    }
    void reject(const QString& blockId) override { service_.reject(blockId); }

private:
    CodeApplyService& service_;
};

// Hands a file to the application that edits it.
class ScratchFileOpener {
public:
    virtual ~ScratchFileOpener() = default;
    // False when no application could be asked to open it.
    virtual bool open(const QString& path) = 0;
};

// Opens a file with the desktop's default application for its type.
class DesktopScratchFileOpener final : public ScratchFileOpener {
public:
    bool open(const QString& path) override;
};

// Everything a code block reaches outside itself. The objects are not owned
// and must outlive the blocks that use them.
struct CodeBlockServices {
    CodeBlockRunner* runner = nullptr;
    CodeBlockApplier* applier = nullptr;
    ScratchFileOpener* opener = nullptr;
    // Times the copy confirmation.
    Clock* clock = nullptr;
    // "LineSpacing" and "CodeFont".
    UserDefaults* defaults = nullptr;

    // Until the application wires its own: Run refuses every line, Apply and
    // Undo refuse with no project open (never a false "Applied"), files open
    // with the desktop, and the system clock and standard settings.
    static CodeBlockServices standard();
};

// The state and actions of one code block: copy with its short confirmation,
// run, open as a scratch file, and the apply bar's apply, undo and reject.
// The flags start fresh with every block and are never read back from the
// applier.
class CodeBlockActions final : public QObject {
    Q_OBJECT
public:
    enum class BarState { pending, applied, rejected };

    static constexpr std::chrono::seconds kCopyConfirmation{2};

    CodeBlockActions(QString language, QString code, std::optional<QString> filePath,
                     std::optional<QString> blockId, CodeBlockServices services, QObject* parent = nullptr);
    ~CodeBlockActions() override;

    const QString& language() const { return language_; }
    const QString& code() const { return code_; }
    const std::optional<QString>& filePath() const { return filePath_; }
    const std::optional<QString>& blockId() const { return blockId_; }
    // Keeps every flag: a block that grows while it streams stays the same block.
    void setContent(QString language, QString code);

    bool canRun() const { return isShellLanguage(language_); }
    // Both a target file and a block id are needed for the apply bar.
    bool hasApplyBar() const { return filePath_.has_value() && blockId_.has_value(); }

    bool copied() const { return copied_; }
    BarState barState() const;
    const std::optional<QString>& applyError() const { return applyError_; }

    // Puts the code on the clipboard as plain text and shows the confirmation
    // for two seconds. A second press does not extend the first one's time.
    void copyToClipboard();
    // The folder a run would use.
    QString runFolder() const;
    // Runs a shell block that the user has confirmed; nothing while a run of
    // this block is under way. The block shows the outcome when it ends.
    void runInTerminal();
    // Ends the running line and everything it started.
    void stopRun();
    bool isRunning() const { return running_; }
    // The last finished run; absent before the first and while one runs.
    const std::optional<CodeRunOutcome>& lastRun() const { return lastRun_; }
    // Writes the scratch file and has it opened; gives its path. A file that could
    // not be written is not opened, so an older scratch file never stands in.
    std::expected<QString, QString> openScratchFile();
    void applyCode();
    void undoApply();
    void rejectCode();

Q_SIGNALS:
    void copiedChanged(bool copied);
    // The bar state or the error text changed.
    void applyStateChanged();
    // A run started or ended.
    void runStateChanged();

private:
    void setCopied(bool copied);
    QCoro::Task<> run(QString code, CancellationToken cancellation);

    QString language_;
    QString code_;
    std::optional<QString> filePath_;
    std::optional<QString> blockId_;
    CodeBlockServices services_;
    bool copied_ = false;
    bool applied_ = false;
    bool rejected_ = false;
    std::optional<QString> applyError_;
    std::vector<std::unique_ptr<ClockTimer>> copyResets_;
    bool running_ = false;
    bool stopRequested_ = false;
    CancellationToken runCancellation_;
    std::optional<CodeRunOutcome> lastRun_;
};

} // namespace tolva
