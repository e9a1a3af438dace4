/*
 * Shows a list of tool calls as rows, each with an outcome mark, a name chip and a short preview
 * of the arguments. toolCallEnds reads the outcomes from the messages that follow an assistant
 * message, keyed by call id, and ToolCallSummary takes that table at construction or through
 * setEnds. Both setEnds and setShowAll store the new state first and then call refresh(), which
 * throws the rows away and builds them again from the members. Colours are applied apart from the
 * layout, in theme callbacks.
 */
#include "ui/chat/tool_call_summary.h"

#include "core/graphemes.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/tool_result_row.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

// Built at the first call and shared afterwards. If a name were listed in two groups, the later
// one would win, since insert() overwrites.
const QHash<QString, QString>& toolIcons() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> made;
        const auto add = [&made](std::initializer_list<const char*> names, const char* symbol) {
            for (const char* name : names) {
                made.insert(QString::fromLatin1(name), QString::fromLatin1(symbol));
            }
        };
        add({"read_file", "batch_read_files"}, "doc.text");
        add({"write_file", "append_file"}, "pencil");
        add({"edit_file"}, "square.and.pencil");
        add({"create_file", "create_directory"}, "doc.badge.plus");
        add({"delete_file"}, "trash");
        add({"list_directory", "tree_view"}, "folder");
        add({"search_files", "grep_search"}, "magnifyingglass");
        add({"run_command", "run_background", "system_run"}, "terminal");
        add({"git_status", "git_add", "git_commit", "git_push", "git_pull"}, "arrow.triangle.branch");
        add({"web_search"}, "globe");
        add({"read_url", "fetch_json"}, "link");
        add({"run_tests"}, "checkmark.circle");
        return made;
    }();
    return table;
}

// A missing key and a value that is not a string both give none. An empty string counts as
// present, so an empty "path" still keeps toolArgPreview from looking at "command".
std::optional<QString> stringAt(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The tool's name in its capsule.
class NameChip final : public QWidget {
public:
    // The icon is looked up by the raw name, because the table's keys contain underscores. The
    // label uses a copy, since replace() changes its string in place: "run_command" is shown as
    // "run command".
    NameChip(const QString& name, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(3);
        glyph = new MessageRowGlyph(toolIconForName(name), 10, this);
        glyph->setBold(true);
        QString spaced = name;
        label = MessageRowStyle::label(spaced.replace(u'_', u' '), Typography::captionSmallSemibold(), this);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        row->addWidget(label, 0, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    MessageRowGlyph* glyph;
    QLabel* label;
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A radius of half the height makes the ends full half circles: 10 for a chip 20 high.
        MessageRowStyle::paintRoundedRect(painter, rect(), height() / 2.0, fill);
    }
};

} // namespace

// Scans from the message after assistantIndex to the next user or assistant message, so answers of
// a later turn are not counted. With the assistant message at 2, answers for a and b at 3 and 4
// and a user message at 5, the table holds a and b. Calls without an answer are simply absent, and
// an index at the last message gives an empty table.
ToolCallEnds toolCallEnds(const QList<Message>& messages, qsizetype assistantIndex) {
    ToolCallEnds ends;
    for (qsizetype i = assistantIndex + 1; i < messages.size(); ++i) {
        const Message& message = messages[i];
        if (message.role == Message::Role::user || message.role == Message::Role::assistant) {
            break;
        }
        // Tool messages without a call id are passed over. The contains() test lets the first
        // answer to a call stand; insert() alone would let a later one replace it.
        if (message.role == Message::Role::tool && message.toolCallId &&
            !ends.contains(*message.toolCallId)) {
            // The same judgement as the result row drawn for the answer.
            ends.insert(*message.toolCallId, ToolResultRow::isFailure(message)
                                                 ? ToolCallStatus::ToolRunStatus::failed
                                                 : ToolCallStatus::ToolRunStatus::completed);
        }
    }
    return ends;
}

// The match is exact and case-sensitive; an unlisted name gets the wrench.
QString toolIconForName(const QString& name) {
    return toolIcons().value(name, QStringLiteral("wrench"));
}

// Tries "path", then "command", then "query", and stops at the first that is a string. Arguments
// that do not parse, as when the JSON is cut off, or that hold an array give no preview.
std::optional<QString> toolArgPreview(const QString& arguments) {
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (const std::optional<QString> path = stringAt(object, QLatin1StringView("path"))) {
        return MessageRowText::lastPathComponent(*path);
    }
    if (const std::optional<QString> command = stringAt(object, QLatin1StringView("command"))) {
        return Graphemes::prefix(*command, ToolCallSummary::kPreviewCommandLength);
    }
    if (const std::optional<QString> query = stringAt(object, QLatin1StringView("query"))) {
        return Graphemes::prefix(*query, ToolCallSummary::kPreviewQueryLength);
    }
    return std::nullopt;
}

ToolCallSummary::ToolCallSummary(ThemeManager& theme, QList<ToolCall> calls, bool showAll, ToolCallEnds ends,
                                 QWidget* parent)
    : QWidget(parent), theme_(theme), calls_(std::move(calls)), ends_(std::move(ends)), showAll_(showAll) {
    setObjectName(QStringLiteral("ToolCallSummary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    entries_ = new QVBoxLayout();
    entries_->setContentsMargins(0, 0, 0, 0);
    entries_->setSpacing(4);
    column->addLayout(entries_);
    // The button exists only when there is something to hide, so more_ may be null and is tested
    // wherever it is used. It has to be made before refresh(), which writes its label.
    if (calls_.size() > kFirstShown) {
        more_ = new MessageRowButton(QString(), 0, QString(), Typography::captionSmall(), 0, this);
        more_->setObjectName(QStringLiteral("ShowMoreTools"));
        column->addWidget(more_, 0, Qt::AlignLeft);
        connect(more_, &QAbstractButton::clicked, this, [this] {
            // Flips the state first, so the signal carries the new value. setShowAll itself emits
            // nothing, so a caller that sets the state directly gets no signal back.
            setShowAll(!showAll_);
            Q_EMIT showAllToggled(showAll_);
        });
    }
    refresh();
    if (more_) {
        followTheme(theme_, more_, [this] {
            more_->setContentColor(MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this));
        });
    }
}

qsizetype ToolCallSummary::shownCount() const {
    return showAll_ ? calls_.size() : std::min(calls_.size(), kFirstShown);
}

QAbstractButton* ToolCallSummary::moreButton() const {
    return more_;
}

// Replaces the whole table; it does not merge. An equal table returns early and spares the rows a
// needless rebuild.
void ToolCallSummary::setEnds(const ToolCallEnds& ends) {
    if (ends == ends_) {
        return;
    }
    ends_ = ends;
    refresh();
}

ToolCallStatus::ToolRunStatus ToolCallSummary::statusOf(const ToolCall& call) const {
    // A call with no entry has not been answered yet, hence pending.
    return ends_.value(call.id, ToolCallStatus::ToolRunStatus::pending);
}

void ToolCallSummary::setShowAll(bool showAll) {
    if (showAll == showAll_) {
        return;
    }
    showAll_ = showAll;
    refresh();
}

void ToolCallSummary::refresh() {
    // takeAt() only detaches the layout item, so both the item and its widget are deleted here;
    // the widget would otherwise live on as a child of the summary. The more button is outside
    // entries_, so a click on it can lead here without destroying the button in the middle of its
    // own signal.
    while (QLayoutItem* item = entries_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const qsizetype shown = shownCount();
    for (qsizetype index = 0; index < shown; ++index) {
        entries_->addWidget(makeEntry(calls_[index]));
    }
    if (more_) {
        // The count is what the collapsed list leaves out: if kFirstShown were 3, five calls would
        // read "+2 more".
        more_->setLabelText(showAll_ ? QStringLiteral("Show less")
                                     : QStringLiteral("+%1 more").arg(calls_.size() - kFirstShown));
    }
}

// Builds one row, which belongs to the summary until refresh() deletes it. The outcome is fixed in
// the row when it is made, so a changed outcome needs a new row.
QWidget* ToolCallSummary::makeEntry(const ToolCall& call) {
    using Status = ToolCallStatus::ToolRunStatus;
    const Status ended = statusOf(call);
    auto* entry = new QWidget(this);
    entry->setObjectName(QStringLiteral("ToolCallEntry"));
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QString mark = ended == Status::completed ? QStringLiteral("checkmark")
                         : ended == Status::failed  ? QStringLiteral("xmark")
                                                    : QStringLiteral("clock");
    auto* status = new MessageRowGlyph(mark, 8, entry);
    status->setObjectName(QStringLiteral("ToolCallMark"));
    status->setBold(true);
    row->addWidget(status, 0, Qt::AlignVCenter);
    auto* chip = new NameChip(call.name, entry);
    row->addWidget(chip, 0, Qt::AlignVCenter);
    QLabel* preview = nullptr;
    if (const std::optional<QString> text = toolArgPreview(call.arguments)) {
        // One line: a command's later lines stay out of the summary.
        preview = MessageRowStyle::label(
            text->section(u'\n', 0, 0),
            Typography::systemMonospacedFont(Typography::captionSmall().pixelSize()), entry);
        preview->setObjectName(QStringLiteral("ToolCallPreview"));
        row->addWidget(preview, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    // Registered on the entry, not on the summary: the captured glyph, chip and preview are the
    // entry's children and are deleted with it at the next refresh(). preview is null for a call
    // without one.
    followTheme(theme_, entry, [this, entry, status, chip, preview, ended] {
        const ThemePalette palette = theme_.palette();
        // Red, as the result row draws a call that did not succeed; a call still
        // waiting for its answer is in no outcome's colour.
        const QColor tint = ended == Status::completed
                                ? MessageRowStyle::resolve(Color::accentGreen(), *entry)
                            : ended == Status::failed ? SystemColor::red()
                                                      : MessageRowStyle::resolve(palette.textMuted(), *entry);
        // Scales the alpha the tint already has, so a tint at 0.5 faded by 0.15 ends at 0.075 and
        // a translucent muted colour stays fainter than a solid one.
        const auto faded = [&tint](float opacity) {
            QColor colour = tint;
            colour.setAlphaF(colour.alphaF() * opacity);
            return colour;
        };
        status->setColor(tint);
        status->setCircle(18, faded(0.15F));
        chip->fill = faded(0.08F);
        chip->glyph->setColor(tint);
        MessageRowStyle::setForeground(*chip->label, MessageRowStyle::resolve(palette.textPrimary(), *entry));
        // fill is a plain field, so the chip has to be told to repaint after it changes.
        chip->update();
        if (preview) {
            MessageRowStyle::setForeground(*preview, MessageRowStyle::resolve(palette.textMuted(), *entry));
        }
    });
    return entry;
}

} // namespace tolva

#include "moc_tool_call_summary.cpp"
