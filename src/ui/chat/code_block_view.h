#pragma once

#include "os/user_defaults.h"
#include "ui/chat/code_block_actions.h"
#include "ui/chat/code_run_confirmation.h"
#include "ui/kit/app_content_size.h"
#include "ui/kit/color_scheme.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringView>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QPlainTextEdit;
class QTextDocument;
class QToolButton;

namespace tolva {

class CodeTextArea;
class CodeSyntaxHighlighter;
class ThemeManager;

// The spacing preference "LineSpacing", read once per render. It is a number
// of points, or one of the words the appearance settings store: "normal" (and
// anything unreadable) is the built-in spacing, "tight" reads as 1 and
// "relaxed" as 6.
struct LineSpacing {
    // Between the lines of a paragraph.
    double paragraph = 3;
    // Between the lines of list items, task items and quotes.
    double item = 2.01;
    // One line of a code block, gutter and code alike.
    double codeRowHeight = 17;

    static LineSpacing read(const UserDefaults& defaults);
    static LineSpacing fromValue(double value);
};

// The light or dark variant of the fixed code colours: the theme's own
// appearance, or for the system theme the lightness of the window palette.
ColorScheme codeColorScheme(const ThemeManager& theme, const QPalette& windowPalette);

// The fixed colours shared by the finished and the streaming code surfaces.
namespace CodeSurface {
QColor background(ColorScheme scheme);
QColor headerBackground(ColorScheme scheme);
// Line numbers, the open button and the idle copy button.
QColor grey(ColorScheme scheme);
// The language icon and label, and (at 0.15 more opacity) the gutter rule.
QColor violet(ColorScheme scheme);
double gutterFontSize(AppContentSize size);
double codeFontSize(AppContentSize size);
// The code area never grows past this; longer blocks scroll inside it.
inline constexpr double kMaximumCodeHeight = 400;
// The height of a code area `width` wide whose content (rows and widest line)
// is `content`, beside a viewport margin of `leftMargin` (a gutter): its rows
// up to the cap, `rowsHeight`, and when the content is wider than the room
// left (the vertical scroll bar takes its share once the rows pass the cap)
// the sideways scroll bar besides, so that the bar never hides the last row.
int areaHeight(const QAbstractScrollArea& area, int width, QSize content, int rowsHeight, int leftMargin = 0);
// A code area's vertical scroll bar for content `content` high in `room`:
// below the cap every row shows, and a vertical bar there would only be held
// up by the sideways one, each taking the room the other lacks.
Qt::ScrollBarPolicy verticalBarPolicy(double content, double room);
// The line with the characters a text cursor would turn into a new block or
// line made spaces, so rows keep their places beside a gutter.
QString rowText(const QString& line);
// The glyph drawn in the code font for a language icon's key, the same on
// every desktop icon theme.
QString iconGlyph(const QString& key);
} // namespace CodeSurface

// One finished fenced block of an answer: a header with the language and the
// Run, Open and Copy buttons, the highlighted lines beside a line-number gutter
// in a scroll area of at most 400 points, and, when the creator names a target
// file and a block id, the apply bar. Every text it shows is plain text.
class CodeBlockView final : public QFrame {
    Q_OBJECT
public:
    struct Source {
        QString language;
        QString code;
        std::optional<QString> filePath;
        std::optional<QString> blockId;
    };

    CodeBlockView(ThemeManager& theme, Source source,
                  CodeBlockServices services = CodeBlockServices::standard(), QWidget* parent = nullptr);
    ~CodeBlockView() override;

    // Replaces language and code in place (a block that is still growing), keeping
    // the copy confirmation and the apply flags; recolours only when they changed.
    void setContent(const QString& language, const QString& code);

    CodeBlockActions& actions() { return *actions_; }
    const CodeBlockActions& actions() const { return *actions_; }

    // The lines the gutter numbers: the code split at every line feed that does not
    // follow a carriage return, empty pieces kept.
    static QStringList lines(const QString& code);
    // "code" for an untagged block, else the lowercased tag.
    static QString labelText(QStringView language);
    // The icon-map key of the language's icon.
    static QString languageIcon(QStringView language);

    // The Run button; hidden for blocks that are not shell.
    QToolButton* runButton() const { return runButton_; }
    // Asks to run the block: opens the confirmation with the command and its
    // folder; the block runs only once the user accepts it.
    void requestRun();
    // The open confirmation, if any.
    CodeRunConfirmation* runConfirmation() const { return confirmation_; }
    // Under the code once a run has started: its status ("Running…", the exit
    // status, "Stopped", "Not run"), the Stop button while it runs, and what the
    // command printed or why it did not run. These are null until the first run.
    QWidget* runPanel() const { return runPanel_; }
    QLabel* runStatusLabel() const { return runStatus_; }
    QToolButton* stopButton() const { return stopButton_; }
    QPlainTextEdit* runOutput() const { return runOutput_; }

    const QTextDocument& codeDocument() const;
    // The height the code area asks for: every line plus its padding, capped.
    int codeAreaHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildHeader();
    void buildApplyBar();
    void buildRunPanel();
    void showRunState();
    void styleRunPanel();
    void applyTheme();
    void refreshCode();
    void showCopyState();
    void showApplyState();
    ColorScheme scheme() const;

    ThemeManager& theme_;
    CodeBlockActions* actions_;
    UserDefaults& defaults_;
    // Paces the buttons' press feedback.
    Clock& clock_;
    QWidget* header_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* runButton_ = nullptr;
    QToolButton* openButton_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QFrame* divider_ = nullptr;
    CodeTextArea* codeArea_ = nullptr;
    CodeSyntaxHighlighter* highlighter_ = nullptr;
    QPointer<CodeRunConfirmation> confirmation_;
    QWidget* runPanel_ = nullptr;
    QLabel* runStatus_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QPlainTextEdit* runOutput_ = nullptr;
    QWidget* applyBar_ = nullptr;
    QFrame* applyDivider_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* appliedGroup_ = nullptr;
    QWidget* rejectedGroup_ = nullptr;
    QWidget* pendingGroup_ = nullptr;
    QList<QLabel*> mutedLabels_;
    QList<QLabel*> greenLabels_;
    QToolButton* undoButton_ = nullptr;
    QToolButton* rejectButton_ = nullptr;
    QToolButton* applyButton_ = nullptr;
    bool applyingTheme_ = false;
};

} // namespace tolva
