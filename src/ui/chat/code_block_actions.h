#pragma once

#include "os/clock.h"
#include "os/user_defaults.h"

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

// Runs a block's text as a command line. Nothing of the run is shown.
class CodeBlockRunner {
public:
    virtual ~CodeBlockRunner() = default;
    virtual void run(const QString& code) = 0;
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

// Hands a file to the application that edits it.
class ScratchFileOpener {
public:
    virtual ~ScratchFileOpener() = default;
    // False when no application could be asked to open it.
    virtual bool open(const QString& path) = 0;
};

// Launches the block in a login shell: zsh -l -c <code>, with the application's
// environment and no working directory of its own. Each call is a further,
// independent process that reads the null device; its output is read and
// dropped, so a chatty command never stalls, and one that runs past the time
// limit is ended, since nothing on screen would let the user stop it.
class LoginShellCodeRunner final : public CodeBlockRunner {
public:
    static constexpr std::chrono::minutes kTimeLimit{10};

    explicit LoginShellCodeRunner(Clock& clock = Clock::system(), Clock::Duration timeLimit = kTimeLimit);
    void run(const QString& code) override;

private:
    Clock& clock_;
    Clock::Duration timeLimit_;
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

    // Until the application wires its own: Run does nothing, Apply and Undo
    // report that they are not available (never a false "Applied"), files open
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
    // Only for shell blocks.
    void runInTerminal();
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

private:
    void setCopied(bool copied);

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
};

} // namespace tolva
