/*
 * Shows the build service's output and issues on two tabs and sends both to the chat as one
 * report. Output runs from the service through filteredLines() into ConsoleLinesModel, which turns
 * a new list into small row changes for the view. The chosen tab is not a member: selectTab()
 * writes it to the user defaults and refresh() reads it back from there. refresh() brings the
 * controls in line with the service, the defaults, the filter and the follow switch, so whatever
 * changes one of these calls it afterwards. The header, pages and model must exist before its
 * first call, since it uses them unchecked.
 */
#include "ui/panels/build_console_panel.h"

#include "devservices/build_service.h"
#include "engine/chat_commands.h"
#include "os/user_defaults.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/build_console_issues.h"

#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <limits>

namespace tolva {

namespace {

// Keeps the alpha, so that translucent theme colours survive the trip through a style sheet.
QString hexArgb(const QColor& color) {
    return color.name(QColor::HexArgb);
}

} // namespace

// sendMessage() takes no text, so the prompt has to pass through the composer. The draft is read
// first because setUserInput() replaces it, and a non-empty one is put back after the send whether
// or not that went through.
void sendFromPanel(ChatCommands& viewModel, const QString& prompt) {
    const QString draft = viewModel.userInput();
    viewModel.setUserInput(prompt);
    viewModel.sendMessage();
    // A refused send leaves the prompt in the composer, which is worth a retry
    // only when it hides no text of the user's.
    if (!draft.isEmpty()) {
        viewModel.setUserInput(draft);
    }
}

// The log's rows: the console lines that pass the filter, by line id, made
// only as the list view scrolls them into sight.
class ConsoleLinesModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Lines added at the end and dropped at the front arrive as such, so the
    // view keeps its place; anything else starts the list afresh.
    void setLines(QList<ConsoleLine> lines) {
        // Relies on ids rising from line to line. Holding ids 1 to 5 and given 3 to 7, it counts 2
        // dropped and 3 kept, finds id 5 at position 2 of the new list, removes rows 0 and 1 and
        // then appends ids 6 and 7.
        qsizetype dropped = 0;
        // For an empty new list the largest id makes the held rows count as dropped, so they leave
        // by plain removal.
        const qint64 firstKept = lines.isEmpty() ? std::numeric_limits<qint64>::max() : lines.first().id;
        while (dropped < lines_.size() && lines_[dropped].id < firstKept) {
            ++dropped;
        }
        const qsizetype kept = lines_.size() - dropped;
        // The kept rows must end on the same id at the same position in the new list. The test for
        // kept == 0 comes first, because otherwise an index of -1 or last() on an empty list would
        // be read.
        const bool extends = kept <= lines.size() && (kept == 0 || lines[kept - 1].id == lines_.last().id);
        // Two non-empty lists with nothing in common, such as ids 1 to 3 and then 10 to 12, are
        // exchanged in one reset.
        if (!extends || (kept == 0 && !lines_.isEmpty() && !lines.isEmpty())) {
            reset(std::move(lines));
            return;
        }
        if (dropped > 0) {
            // The last row is inclusive, hence the minus one. Removal goes first: once the front
            // is gone, the kept count is also the row where new lines start.
            beginRemoveRows({}, 0, int(dropped) - 1);
            lines_.remove(0, dropped);
            endRemoveRows();
        }
        if (lines.size() > kept) {
            // With 3 rows kept and 5 lines in the new list, rows 3 to 4 are announced and the last
            // two lines appended.
            beginInsertRows({}, int(kept), int(lines.size()) - 1);
            lines_.append(lines.sliced(kept));
            endInsertRows();
        }
    }
    // Exchanges the whole list. setFilterText() needs this because setLines() compares just the
    // ends: held ids 1, 3, 5 against a new 1, 2, 5 would pass there as unchanged.
    void reset(QList<ConsoleLine> lines) {
        beginResetModel();
        lines_ = std::move(lines);
        endResetModel();
    }
    void setColors(const QColor& text, const QColor& error) {
        text_ = text;
        error_ = error;
        // An empty list has no first or last index to report, so the signal is left out. Naming
        // the one changed role tells the view that the texts are the same.
        if (!lines_.isEmpty()) {
            Q_EMIT dataChanged(index(0), index(int(lines_.size()) - 1), {Qt::ForegroundRole});
        }
    }
    const QList<ConsoleLine>& lines() const { return lines_; }

    // A flat list must report no children for a valid parent, as Qt's models require.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(lines_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= lines_.size()) {
            return {};
        }
        const ConsoleLine& line = lines_[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // Tool tips are answered with nothing; the role shares the case without sharing the
            // text.
            return role == Qt::DisplayRole ? QVariant(line.text) : QVariant();
        case Qt::ForegroundRole:
            return line.isStderr ? error_ : text_;
        case Qt::UserRole:
            return line.id;
        default:
            return {};
        }
    }

private:
    QList<ConsoleLine> lines_;
    // Invalid until applyTheme() first calls setColors().
    QColor text_;
    QColor error_ = buildErrorRed();
};

BuildConsolePanel::BuildConsolePanel(BuildConsoleInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("BuildConsolePanel"));
    // A QWidget subclass needs this to paint the background that applyTheme() sets by style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Adds the header to layout(), so the column must be installed by now, and comes first so that
    // the header ends up on top.
    buildHeader();

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("BuildConsoleDivider"));
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(divider);

    tabs_ = new QStackedWidget(this);
    logPages_ = new QStackedWidget(tabs_);
    // Page 0 is the empty state and page 1 the log; refresh() switches by these indexes.
    logPages_->addWidget(emptyState(QStringLiteral("hammer.circle"),
                                    QStringLiteral("No build output yet.\nRun a build with Ctrl+R."),
                                    inputs_.themeManager, logPages_));
    logView_ = new QListView(logPages_);
    logView_->setObjectName(QStringLiteral("BuildConsoleLog"));
    // The view does not own the model it is given, so it is made the parent to have the model
    // deleted with it.
    linesModel_ = new ConsoleLinesModel(logView_);
    logView_->setModel(linesModel_);
    // The view measures one row and takes its size for the rest, which keeps a long log quick.
    // Word wrap is turned off below for that reason too: wrapped rows would differ in height.
    logView_->setUniformItemSizes(true);
    logView_->setFrameShape(QFrame::NoFrame);
    logView_->setSpacing(0);
    logView_->setContentsMargins(8, 8, 8, 8);
    logView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logView_->setWordWrap(false);
    logView_->setTextElideMode(Qt::ElideNone);
    logView_->setFont(Typography::systemMonospacedFont(11));
    logPages_->addWidget(logView_);
    tabs_->addWidget(logPages_);

    issuesView_ = new BuildConsoleIssuesView(BuildConsoleIssuesInputs{.themeManager = inputs_.themeManager,
                                                                      .viewModel = inputs_.viewModel,
                                                                      .buildService = inputs_.buildService,
                                                                      .lspService = inputs_.lspService,
                                                                      .revealFile = inputs_.revealFile},
                                             tabs_);
    tabs_->addWidget(issuesView_);
    column->addWidget(tabs_, 1);

    // New output has its own handler because the model must be fed and the view perhaps scrolled;
    // for issues a refresh is enough.
    connect(&inputs_.buildService, &BuildService::consoleLinesChanged, this,
            &BuildConsolePanel::consoleLinesChanged);
    connect(&inputs_.buildService, &BuildService::issuesChanged, this, &BuildConsolePanel::refresh);
    // The signal names the changed key, and other keys are ignored. A tab changed elsewhere in the
    // same defaults therefore shows here as well.
    connect(&inputs_.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kTabKey) {
            refresh();
        }
    });
    connect(&inputs_.themeManager, &ThemeManager::changed, this, &BuildConsolePanel::applyTheme);

    // Lines already there count as shown, so the first signal scrolls just when their number
    // differs from this.
    shownLineCount_ = inputs_.buildService.consoleLines().size();
    linesModel_->setLines(filteredLines());
    applyTheme();
    refresh();
}

BuildConsolePanel::~BuildConsolePanel() = default;

// Sets picker_, followButton_, sendButton_ and filterField_, which refresh() and applyTheme() use
// without a null check.
void BuildConsolePanel::buildHeader() {
    auto* header = new QWidget(this);
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(10, 8, 10, 8);
    stack->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);

    picker_ = new SegmentedControl({QStringLiteral("Log"), QStringLiteral("Issues")}, header);
    picker_->setObjectName(QStringLiteral("BuildConsoleTabPicker"));
    picker_->setMaximumWidth(220);
    // Segment 0 is the log and segment 1 the issues; tabLabel() and refresh() count the same way.
    connect(picker_, &SegmentedControl::activated, this,
            [this](int index) { selectTab(index == 1 ? ConsoleTab::issues : ConsoleTab::log); });
    row->addWidget(picker_, 1);
    row->addStretch(0);

    // The result is a MessageRowButton, which the casts in refresh() and applyTheme() depend on.
    const auto iconButton = [header](const QString& symbol, const QString& name) {
        auto* button = new MessageRowButton(symbol, 11, QString(), Typography::caption(), 0, header);
        button->setObjectName(name);
        button->setFixedSize(24, 24);
        button->row()->setAlignment(Qt::AlignCenter);
        ScaleButtonStyle::apply(*button);
        return button;
    };
    followButton_ = iconButton(QStringLiteral("arrow.down.to.line"), QStringLiteral("BuildConsoleFollow"));
    connect(followButton_, &QAbstractButton::clicked, this, [this] { setFollowTail(!followTail_); });
    row->addWidget(followButton_);
    sendButton_ = iconButton(QStringLiteral("arrow.turn.up.left"), QStringLiteral("BuildConsoleSend"));
    sendButton_->setToolTip(QStringLiteral("Send to chat"));
    connect(sendButton_, &QAbstractButton::clicked, this, &BuildConsolePanel::sendToChat);
    row->addWidget(sendButton_);
    stack->addLayout(row);

    filterField_ = new QLineEdit(header);
    filterField_->setObjectName(QStringLiteral("BuildConsoleFilter"));
    filterField_->setPlaceholderText(QStringLiteral("Filter output"));
    filterField_->setFont(Typography::captionSmall());
    filterField_->setFrame(false);
    // Typing and calls from code meet in setFilterText(), which keeps the field and filterText_
    // equal.
    connect(filterField_, &QLineEdit::textChanged, this, &BuildConsolePanel::setFilterText);
    stack->addWidget(filterField_);
    static_cast<QVBoxLayout*>(layout())->addWidget(header);
}

// A missing or unknown stored value means the log.
BuildConsolePanel::ConsoleTab BuildConsolePanel::selectedTab() const {
    return inputs_.defaults.string(kTabKey) == u"issues" ? ConsoleTab::issues : ConsoleTab::log;
}

// The value is stored first, because refresh() takes the tab from the defaults and would otherwise
// show the old one.
void BuildConsolePanel::selectTab(ConsoleTab tab) {
    inputs_.defaults.set(kTabKey,
                         tab == ConsoleTab::issues ? QStringLiteral("issues") : QStringLiteral("log"));
    refresh();
}

// Gives the text as drawn, so with three issues it returns "Issues (3)".
QString BuildConsolePanel::tabLabel(ConsoleTab tab) const {
    return picker_->segment(tab == ConsoleTab::issues ? 1 : 0)->text();
}

// Turning this on does not scroll by itself; the view moves to the end when the number of lines
// next changes.
void BuildConsolePanel::setFollowTail(bool follow) {
    followTail_ = follow;
    refresh();
}

void BuildConsolePanel::setFilterText(const QString& text) {
    // Ends the round trip with the field: setText() below raises textChanged, which calls this
    // again with the same text. For that to stop here, filterText_ must be set before the field
    // is.
    if (filterText_ == text) {
        return;
    }
    filterText_ = text;
    if (filterField_->text() != text) {
        filterField_->setText(text);
    }
    // A new filter shows its rows where the list stands; only new output scrolls.
    linesModel_->reset(filteredLines());
    refresh();
}

// Matches a plain substring in any letter case, not a pattern: "err" keeps "Error: no such
// module". Without a filter the list is returned as it is, shared and not copied line by line.
QList<ConsoleLine> BuildConsolePanel::filteredLines() const {
    const QList<ConsoleLine>& lines = inputs_.buildService.consoleLines();
    if (filterText_.isEmpty()) {
        return lines;
    }
    QList<ConsoleLine> kept;
    for (const ConsoleLine& line : lines) {
        if (line.text.contains(filterText_, Qt::CaseInsensitive)) {
            kept.append(line);
        }
    }
    return kept;
}

// The old count is compared before it is overwritten. It counts unfiltered lines, so a signal that
// leaves their number alone does not move the view. Scrolling comes after setLines(), when the
// newest row is already in the model.
void BuildConsolePanel::consoleLinesChanged() {
    const qsizetype count = inputs_.buildService.consoleLines().size();
    const bool countChanged = count != shownLineCount_;
    shownLineCount_ = count;
    linesModel_->setLines(filteredLines());
    refresh();
    if (countChanged && followTail_ && linesModel_->rowCount() > 0) {
        logView_->scrollToBottom();
    }
}

QString BuildConsolePanel::buildReport(const QList<ConsoleLine>& lines, const QList<BuildError>& issues) {
    // Takes the tail of the log, or the whole of it when it is shorter. Were the limit 3, five
    // lines would give positions 2 to 4, still in their order.
    const qsizetype taken = std::min<qsizetype>(kSentLineCount, lines.size());
    QStringList logLines;
    for (qsizetype i = lines.size() - taken; i < lines.size(); ++i) {
        logLines.append(lines[i].text);
    }
    const QString log = logLines.join(u'\n');
    QString message;
    // An empty log leaves out the whole fenced block, and an empty issue list its heading, so the
    // report has no bare sections. The closing request is there in either case.
    if (!log.isEmpty()) {
        message += QStringLiteral("Here's my latest build output (last %1 lines):\n```\n").arg(taken) + log +
                   QStringLiteral("\n```\n");
    }
    if (!issues.isEmpty()) {
        QStringList issueLines;
        for (const BuildError& issue : issues) {
            // One line per issue: severity, file and line, a dash, then the message.
            issueLines.append(u"- "_qs + rawValue(issue.severity) + u": "_qs + issue.file + u':' +
                              QString::number(issue.line) + u" \u2014 "_qs + issue.message);
        }
        message += u"\nParsed issues:\n"_qs + issueLines.join(u'\n') + u'\n';
    }
    message += u"\nPlease diagnose and fix what's broken."_qs;
    return message;
}

// Takes the service's lines and not the filtered ones, so the filter in view does not shorten the
// report.
void BuildConsolePanel::sendToChat() {
    sendFromPanel(inputs_.viewModel,
                  buildReport(inputs_.buildService.consoleLines(), inputs_.buildService.issues()));
}

QWidget* BuildConsolePanel::emptyState(const QString& icon, const QString& text, ThemeManager& themeManager,
                                       QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("BuildConsoleEmptyState"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(8);
    column->addStretch(1);
    auto* glyph = new MessageRowGlyph(icon, 28, view);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, view);
    label->setObjectName(QStringLiteral("BuildConsoleEmptyText"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(Typography::captionSmall());
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Runs once now and again on each theme change. The view is the connection's context, so the
    // connection ends before the captured pointers go stale; the theme manager is held by
    // reference and must outlive the view.
    const auto paint = [view, glyph, label, &themeManager] {
        const QColor muted = themeManager.palette().textMuted().resolved(view->palette());
        QColor faded = muted;
        faded.setAlphaF(muted.alphaF() * 0.6F);
        glyph->setColor(faded);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(muted)));
    };
    QObject::connect(&themeManager, &ThemeManager::changed, view, paint);
    paint();
    return view;
}

void BuildConsolePanel::refresh() {
    const bool issues = selectedTab() == ConsoleTab::issues;
    picker_->setCurrentIndex(issues ? 1 : 0);
    const qsizetype issueCount = inputs_.buildService.issues().size();
    picker_->segment(1)->setText(issueCount > 0 ? QStringLiteral("Issues (%1)").arg(issueCount)
                                                : QStringLiteral("Issues"));
    // The cast gives both arms of the choice one pointer type.
    tabs_->setCurrentWidget(issues ? static_cast<QWidget*>(issuesView_) : logPages_);
    // Following and filtering concern the log alone, so both controls leave with it.
    followButton_->setVisible(!issues);
    filterField_->setVisible(!issues);
    followButton_->setToolTip(followTail_ ? QStringLiteral("Following output")
                                          : QStringLiteral("Follow output"));
    const ThemePalette palette = inputs_.themeManager.palette();
    static_cast<MessageRowButton*>(followButton_)
        ->setContentColor(
            (followTail_ ? palette.effectiveAccent() : palette.textMuted()).resolved(this->palette()));
    // Either source is enough for a report; with neither there would be nothing but the closing
    // request to send.
    sendButton_->setEnabled(!inputs_.buildService.consoleLines().isEmpty() ||
                            !inputs_.buildService.issues().isEmpty());
    // Depends on the unfiltered lines, so a filter without matches shows an empty list and not the
    // text about a missing build.
    logPages_->setCurrentIndex(inputs_.buildService.consoleLines().isEmpty() ? 0 : 1);
}

void BuildConsolePanel::applyTheme() {
    const ThemePalette palette = inputs_.themeManager.palette();
    const QPalette& appearance = this->palette();
    // The rules select by object name, so they style these four widgets and do not spread to the
    // other children.
    setStyleSheet(QStringLiteral("#BuildConsolePanel { background: %1; }"
                                 "#BuildConsoleDivider { background: %2; }"
                                 "#BuildConsoleFilter { background: %3; color: %4; border-radius: 6px;"
                                 " padding: 6px 8px; }"
                                 "#BuildConsoleLog { background: transparent; }")
                      .arg(hexArgb(palette.bgDark().resolved(appearance)),
                           hexArgb(palette.borderSubtle().resolved(appearance)),
                           hexArgb(palette.bgInput().resolved(appearance)),
                           hexArgb(palette.textPrimary().resolved(appearance))));
    // Log rows get their text colour from the model and not from the style sheet, so it has to be
    // handed over here.
    linesModel_->setColors(palette.textSecondary().resolved(appearance), buildErrorRed());
    static_cast<MessageRowButton*>(sendButton_)->setContentColor(palette.textMuted().resolved(appearance));
    picker_->setAccentColor(palette.effectiveAccent().resolved(appearance));
    // The follow button's colour depends on the theme and on the follow switch together and is set
    // in refresh(), so the theme change has to end there.
    refresh();
}

} // namespace tolva

#include "moc_build_console_panel.cpp"
