#pragma once

#include "os/clock.h"
#include "ui/chat/syntax_highlighter.h"
#include "ui/kit/color_scheme.h"
#include "ui/kit/rounded_panel_drawing.h"

#include <QFrame>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <vector>

class QLabel;

namespace tolva {

class StreamingCodeRows;
class StreamingCodeScroll;
class StreamingCursorView;
class ThemeManager;
class UserDefaults;

// The lines of a code block that is still growing, and the tokens of each. A
// text that extends the previous one (its earlier lines unchanged) costs the
// old last line and the new lines, both to split and to tokenise, however long
// the block is; any other text (fewer lines, an earlier line edited) is split
// and tokenised afresh, so the lines and their tokens never disagree. Lines
// end at every line feed that does not follow a carriage return, as the
// finished block splits them.
class StreamingLineTokens {
public:
    using Tokens = std::vector<SyntaxHighlighter::Token>;
    using Tokenizer = std::function<Tokens(QStringView line)>;
    // The tokenizer of a fence's language.
    using TokenizerFor = std::function<Tokenizer(const QString& language)>;

    explicit StreamingLineTokens(Tokenizer tokenizer) : tokenize_(std::move(tokenizer)) {}

    // Every line afresh.
    void refresh(const QString& code);
    // Brings the lines and tokens up to `code`.
    void update(const QString& code);

    qsizetype lineCount() const { return static_cast<qsizetype>(starts_.size()); }
    // Line `index` of the text, without its line feed.
    QStringView line(qsizetype index) const;
    // One entry per line.
    const std::vector<Tokens>& tokens() const { return tokens_; }

private:
    // Finds the lines again from the start of line `first` on.
    void splitFrom(qsizetype first);

    Tokenizer tokenize_;
    QString code_;
    // Where each line starts in code_.
    std::vector<qsizetype> starts_;
    std::vector<Tokens> tokens_;
};

// A fenced block whose closing fence has not arrived: the finished block's
// header, gutter and colours, but while streaming only the last eight lines
// under a row counting those above, a live line count and a blinking cursor
// behind the last row. When the fence closes the markdown view puts a
// CodeBlockView in its place.
class StreamingCodeBlockView final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kVisibleLines = 8;
    static constexpr double kRowHeight = 18;
    static constexpr double kCodePadding = 10;

    struct Options {
        bool isStreaming = true;
        // Unset: SyntaxHighlighter of the block's language.
        StreamingLineTokens::TokenizerFor tokenizerFor;
        Clock* clock = nullptr;
        UserDefaults* defaults = nullptr;
    };

    StreamingCodeBlockView(ThemeManager& theme, QString language, QString code, Options options,
                           QWidget* parent = nullptr);
    ~StreamingCodeBlockView() override;

    void setCode(const QString& code);
    // The fence's tag arrives a letter at a time: the view takes each longer
    // one and tokenises what it has again.
    void setLanguage(const QString& language);
    const QString& code() const { return code_; }
    const QString& language() const { return language_; }
    bool isStreaming() const { return isStreaming_; }

    int lineCount() const { return static_cast<int>(tokens_.lineCount()); }
    // The gutter's lines, taken from the code.
    QStringList visibleLines() const;
    // The code column's rows, taken from the token cache.
    std::vector<StreamingLineTokens::Tokens> visibleTokens() const;
    int firstLineNumber() const;
    // "3 lines above", or empty when there is no fold row.
    QString foldText() const;
    // "12 lines" in the header while streaming, else empty.
    QString lineCountText() const;
    QString labelText() const;
    QString iconKey() const;
    int codeAreaHeight() const;
    // The code column's row the cursor follows; -1 without a cursor.
    int cursorRow() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // The parts redrawn as the code grows fill themselves with what lies
    // behind them, so that each is drawn alone rather than with the block.
    void backPlainParts();
    RoundedPanelDrawing panel() const;
    // Keeps the code's rows inside the panel's plain fill.
    void clipCodeToPanel();
    // `fill` where all of `widget` lies on the panel's plain fill.
    QColor plainBehind(const QWidget& widget, const QColor& fill) const;
    void applyTheme();
    void showLanguage();
    void showCode();
    ColorScheme scheme() const;

    ThemeManager& theme_;
    QString language_;
    QString code_;
    bool isStreaming_;
    UserDefaults& defaults_;
    Clock& clock_;
    StreamingLineTokens::TokenizerFor tokenizerFor_;
    StreamingLineTokens tokens_;
    QWidget* header_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    StreamingCursorView* headerCursor_ = nullptr;
    QLabel* count_ = nullptr;
    QFrame* divider_ = nullptr;
    QWidget* foldRow_ = nullptr;
    QLabel* fold_ = nullptr;
    StreamingCodeScroll* scroll_ = nullptr;
    StreamingCodeRows* rows_ = nullptr;
    QRegion plainInside_;
    bool applyingTheme_ = false;
};

} // namespace tolva
