#pragma once

#include "core/conversation.h"
#include "os/clock.h"
#include "os/user_defaults.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace tolva {

class MessageRowButton;
class MessageRowGlyph;
class ThemeManager;

// One compiler diagnostic in a build tool's output.
struct ToolResultDiagnostic {
    enum class Severity { error, warning, note };

    // As written in the output.
    QString file;
    int line = 0;
    QString message;
    Severity severity = Severity::error;

    bool operator==(const ToolResultDiagnostic&) const = default;
};

using ToolResultDiagnosticsParser = std::function<QList<ToolResultDiagnostic>(const QString& output)>;

// The diagnostic lines "file:line:column: error|warning|note: message" of a
// build output, in output order. Stands in until the build services' own
// output parser is available to the chat.
QList<ToolResultDiagnostic> parseCompilerDiagnostics(const QString& output);

// What a tool result row remembers across being dropped and built again.
struct ToolResultRowState {
    bool isExpanded = false;
};

struct ToolResultRowServices {
    // Times the copy confirmation.
    Clock& clock = Clock::system();
    // "CodeFont" for the output box.
    const UserDefaults& defaults = UserDefaults::standard();
    ToolResultDiagnosticsParser parseDiagnostics = parseCompilerDiagnostics;
};

// A tool message as a one-line summary: the outcome badge, the tool's chip,
// the call's argument summary, the line count and a chevron. A click on the
// line opens the detail: the first ten compiler diagnostics of a build tool's
// output, or else the whole output in a scrolling box with a copy button.
class ToolResultRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaximumDiagnostics = 10;
    static constexpr int kOutputBoxMaximumHeight = 300;
    static constexpr Clock::Duration kCopyConfirmation = std::chrono::milliseconds(1500);
    static constexpr std::chrono::milliseconds kExpandDuration{150};
    inline static const QString kUnnamedToolLabel = QStringLiteral("Tool result");

    // `toolName` and `argSummary` are none when the answered call was not found.
    ToolResultRow(ThemeManager& theme, Message message, std::optional<QString> toolName,
                  std::optional<QString> argSummary, std::shared_ptr<ToolResultRowState> state = nullptr,
                  ToolResultRowServices services = {}, QWidget* parent = nullptr);
    ~ToolResultRow() override;

    const Message& message() const { return message_; }
    const std::optional<QString>& toolName() const { return toolName_; }
    const std::optional<QString>& argSummary() const { return argSummary_; }

    // The symbol key of the tool chip: the first table row with a key that
    // occurs in the lower-cased name; "wrench" for no match or no name.
    static QString toolIcon(const std::optional<QString>& toolName);
    // How the call ended, as the message keeps it; for a message stored before
    // outcomes were kept, the text rule below.
    static bool isFailure(const Message& message);
    // "error", "failed" or "not found" anywhere in the lower-cased content.
    static bool isFailure(const QString& content);
    static bool isBuildTool(const std::optional<QString>& toolName);
    // The name with spaces for underscores; kUnnamedToolLabel without one.
    static QString toolLabel(const std::optional<QString>& toolName);
    // Pieces of the content split at line feeds.
    static qsizetype lineCount(const QString& content);

    bool isExpanded() const { return state_->isExpanded; }
    // As a click on the summary line does.
    void toggleExpanded();
    bool copiedResult() const { return copiedResult_; }
    // Puts the whole content on the clipboard and shows the confirmation for
    // 1.5 s; a later copy does not cancel an earlier confirmation's end.
    void copyResult();

    QAbstractButton* headerButton() const;
    // Only while the raw detail is open.
    QAbstractButton* copyButton() const;
    QTextEdit* outputBox() const { return outputBox_; }
    // The diagnostics drawn; empty unless the diagnostics detail is open.
    const QList<ToolResultDiagnostic>& shownDiagnostics() const { return shownDiagnostics_; }

private:
    void buildHeader();
    void buildDetail();
    void buildDiagnostics(const QList<ToolResultDiagnostic>& diagnostics);
    void buildRawOutput();
    void fitOutputBox();
    void restyle();
    void restyleCopyButton();
    void themeChanged();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

    ThemeManager& theme_;
    Message message_;
    std::optional<QString> toolName_;
    std::optional<QString> argSummary_;
    std::shared_ptr<ToolResultRowState> state_;
    ToolResultRowServices services_;
    bool failed_;
    bool copiedResult_ = false;
    std::vector<std::unique_ptr<ClockTimer>> copyResets_;

    QVBoxLayout* column_;
    MessageRowButton* header_ = nullptr;
    MessageRowGlyph* badge_ = nullptr;
    MessageRowButton* chip_ = nullptr;
    QLabel* argLabel_ = nullptr;
    QLabel* lineCountLabel_ = nullptr;
    MessageRowGlyph* chevron_ = nullptr;
    QWidget* detail_ = nullptr;
    MessageRowButton* copyButton_ = nullptr;
    QTextEdit* outputBox_ = nullptr;
    QList<ToolResultDiagnostic> shownDiagnostics_;
};

} // namespace tolva
