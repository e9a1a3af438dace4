/*
 * Shows the state of a git working folder in three switchable sections and turns clicks into calls
 * on a GitService. The constructor builds the fixed frame without colours; applyTheme() colours
 * it, and follow() fills it from the service. Data flows one way: a button calls the service, the
 * service emits stateChanged, and follow() throws the rows away and makes new ones. The accessors
 * at the end read the widgets back, by object name and dynamic property, so those names and
 * properties are part of how the code works.
 */
#include "ui/panels/git_panel.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/panel_parts.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

using Status = GitChange::ChangeStatus;
using PanelParts::label;

// Page numbers in changesStates_, so they must match the order in which makeChangesSection() adds
// its pages. The enum is unscoped because the values are passed and compared as plain ints.
enum ChangesState { clean = 0, error = 1, list = 2 };

} // namespace

// The change is moved into change_, so the body reads the member and not the emptied parameter.
// `onToggleStage` must hold a function: calling an empty std::function throws on the first click.
GitChangeRow::GitChangeRow(ThemeManager& theme, GitChange change, std::function<void()> onToggleStage,
                           QWidget* parent)
    : HoverRow(theme, parent), change_(std::move(change)) {
    setObjectName(QStringLiteral("GitChangeRow"));
    // The colours are read once, while the row is built. A row does not follow the theme by
    // itself; GitPanelView::applyTheme() ends in follow(), which replaces the rows.
    const PanelColors colors(theme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(6);
    QLabel* status = PanelParts::symbol(icon(change_.status), 11, color(change_.status, theme), this);
    status->setFixedWidth(16);
    status->setAlignment(Qt::AlignCenter);
    row->addWidget(status);
    // Directory and name are two labels so that they can differ in font and colour. The zero
    // spacing makes them read as one path.
    auto* name = new QHBoxLayout;
    name->setSpacing(0);
    directory_ = label(change_.shownDirectory(), Typography::captionSmall(), colors.textMuted, this);
    name_ = label(change_.shownName(), Typography::captionSmallMedium(), colors.textPrimary, this);
    name->addWidget(directory_);
    name->addWidget(name_);
    row->addLayout(name);
    row->addStretch(1);
    const bool staged = change_.isStaged;
    // The button offers the opposite of the present state: a staged change gets an orange minus
    // that unstages it, an unstaged one a green plus that stages it.
    toggle_ = PanelParts::iconButton(staged ? QStringLiteral("minus.circle") : QStringLiteral("plus.circle"),
                                     Typography::captionSmall().pixelSize(),
                                     staged ? SystemColor::orange() : colors.green,
                                     staged ? QStringLiteral("Unstage") : QStringLiteral("Stage"), this);
    toggle_->setObjectName(QStringLiteral("ToggleStage"));
    setHoverButton(toggle_);
    // The highlight and the button come and go in an eighth of a second.
    setHoverFade(std::chrono::milliseconds(120));
    connect(toggle_, &QAbstractButton::clicked, this,
            [onToggleStage = std::move(onToggleStage)] { onToggleStage(); });
    row->addWidget(toggle_);
}

// The switch has no default label, so a compiler can warn when a new status is left out.
QString GitChangeRow::icon(Status status) {
    switch (status) {
    case Status::modified:
        return QStringLiteral("pencil.circle.fill");
    case Status::added:
        return QStringLiteral("plus.circle.fill");
    case Status::deleted:
        return QStringLiteral("minus.circle.fill");
    case Status::renamed:
        return QStringLiteral("arrow.right.circle.fill");
    case Status::untracked:
        return QStringLiteral("questionmark.circle.fill");
    case Status::conflicted:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    // Reached for a value outside the enumerators, which is then drawn as a modified file. color()
    // falls back the same way.
    return QStringLiteral("pencil.circle.fill");
}

// Of these colours, the green of added files is the one looked up with `theme`. Deleted and
// conflicted share red, so it is the symbol from icon() that tells them apart.
QColor GitChangeRow::color(Status status, const ThemeManager& theme) {
    switch (status) {
    case Status::modified:
        return SystemColor::orange();
    case Status::added:
        return PanelColors(theme).green;
    case Status::deleted:
    case Status::conflicted:
        return SystemColor::red();
    case Status::renamed:
        return QColor::fromRgbF(0.3F, 0.6F, 1.0F);
    case Status::untracked:
        return QColor::fromRgbF(0.5F, 0.5F, 0.6F);
    }
    return SystemColor::orange();
}

// Nothing is put between the two texts, so any separator has to be part of what shownDirectory()
// or shownName() returned.
QString GitChangeRow::shownText() const {
    return directory_->text() + name_->text();
}

// The folder is stored but not yet passed to the service; showEvent() does that, so a panel that
// is built and not shown asks git for nothing. Labels and rules get an invalid QColor() here and
// their real colours in applyTheme().
GitPanelView::GitPanelView(ThemeManager& theme, QString workingDirectory, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), service_(clock), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("GitPanelView"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    QStringList labels;
    // The order matters three times over: the labels here, the pages added to sections_ below and
    // the numeric values of GitSection must agree, because setSelectedSection() uses one number as
    // the index for both widgets.
    for (GitSection section : {GitSection::changes, GitSection::history, GitSection::branches}) {
        labels.append(rawValue(section));
    }
    picker_ = new SegmentedControl(labels, this);
    picker_->setObjectName(QStringLiteral("SectionPicker"));
    picker_->setCurrentIndex(0);
    auto* pickerBox = new QWidget(this);
    auto* pickerRow = new QHBoxLayout(pickerBox);
    pickerRow->setContentsMargins(8, 0, 8, 6);
    pickerRow->addWidget(picker_);
    column->addWidget(pickerBox);
    rule_ = PanelParts::rule(QColor(), this);
    column->addWidget(rule_);
    sections_ = new QStackedWidget(this);
    sections_->addWidget(makeChangesSection());
    sections_->addWidget(makeHistorySection());
    sections_->addWidget(makeBranchesSection());
    // The stretch gives the sections the height that the header and the picker leave.
    column->addWidget(sections_, 1);
    connect(picker_, &SegmentedControl::activated, this,
            [this](int index) { setSelectedSection(static_cast<GitSection>(index)); });

    // Registered after all sections are made, since applyTheme() dereferences widgets from each of
    // them and then calls follow(), which needs the row columns too.
    followTheme(theme_, this, [this] { applyTheme(); });
    connect(&service_, &GitService::stateChanged, this, &GitPanelView::follow);
}

// These texts are what the picker shows. A value outside the enumerators reads as the first
// section.
QString GitPanelView::rawValue(GitSection section) {
    switch (section) {
    case GitSection::changes:
        return QStringLiteral("Changes");
    case GitSection::history:
        return QStringLiteral("History");
    case GitSection::branches:
        return QStringLiteral("Branches");
    }
    return QStringLiteral("Changes");
}

QWidget* GitPanelView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* branch = new QHBoxLayout;
    branch->setSpacing(4);
    branchIcon_ = new QLabel(header);
    branch->addWidget(branchIcon_);
    // The dash is what follow() also shows when the service reports no branch name, so the header
    // looks the same before the first answer and without a branch.
    branch_ = label(QStringLiteral("—"), Typography::captionSmallSemibold(), QColor(), header);
    branch_->setObjectName(QStringLiteral("CurrentBranch"));
    branch->addWidget(branch_);
    row->addLayout(branch);
    row->addStretch(1);
    // The buttons are created before the table below, because the table copies the pointers.
    pull_ = new QToolButton(header);
    push_ = new QToolButton(header);
    refresh_ = new QToolButton(header);
    const std::pair<QToolButton*, QString> buttons[] = {{pull_, QStringLiteral("Pull")},
                                                        {push_, QStringLiteral("Push")},
                                                        {refresh_, QStringLiteral("Refresh")}};
    for (const auto& [button, help] : buttons) {
        button->setAutoRaise(true);
        button->setToolTip(help);
        // The tooltip text doubles as the object name, so changing the wording also changes the
        // name by which the button can be found.
        button->setObjectName(help);
        button->setCursor(Qt::PointingHandCursor);
        ScaleButtonStyle::apply(*button);
        row->addWidget(button);
    }
    // The header's buttons go straight to the service. Nothing is updated here; the outcome
    // reaches the panel through stateChanged and follow().
    connect(pull_, &QAbstractButton::clicked, &service_, &GitService::pull);
    connect(push_, &QAbstractButton::clicked, &service_, &GitService::push);
    connect(refresh_, &QAbstractButton::clicked, &service_, &GitService::refresh);
    return header;
}

// Builds one page per state in the order of ChangesState: clean, error, list. rebuildChanges()
// later picks the page. A page inserted in between would shift the numbers that changesState(),
// shownError() and commitAreaShown() compare with.
QWidget* GitPanelView::makeChangesSection() {
    changesStates_ = new QStackedWidget(this);

    auto* cleanPage = new QWidget(changesStates_);
    auto* cleanColumn = new QVBoxLayout(cleanPage);
    cleanColumn->setSpacing(12);
    cleanColumn->addStretch(1);
    cleanIcon_ = new QLabel(cleanPage);
    cleanIcon_->setAlignment(Qt::AlignCenter);
    cleanColumn->addWidget(cleanIcon_);
    cleanText_ =
        label(QStringLiteral("Working tree clean"), Typography::bodySmallMedium(), QColor(), cleanPage);
    cleanText_->setAlignment(Qt::AlignCenter);
    cleanColumn->addWidget(cleanText_);
    cleanColumn->addStretch(1);
    changesStates_->addWidget(cleanPage);

    auto* errorPage = new QWidget(changesStates_);
    auto* errorColumn = new QVBoxLayout(errorPage);
    errorColumn->addStretch(1);
    // Starts empty; rebuildChanges() fills it before it turns to this page. Wrapping is on because
    // the text comes from the service and can be long.
    errorText_ = label({}, Typography::bodySmallMedium(), QColor(), errorPage);
    errorText_->setObjectName(QStringLiteral("ErrorMessage"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorColumn->addWidget(errorText_);
    errorColumn->addStretch(1);
    changesStates_->addWidget(errorPage);

    auto* listPage = new QWidget(changesStates_);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // scrolledColumn() also sets changeRows_, the layout inside the scroll area to which the rows
    // are added. The stretch leaves the commit area its own height at the bottom.
    listColumn->addWidget(PanelParts::scrolledColumn(changeRows_, {0, 4, 0, 4}, 0, listPage), 1);
    // The commit area belongs to the list page, so it disappears together with the list when the
    // tree is clean or an error shows.
    commitArea_ = makeCommitArea(listPage);
    listColumn->addWidget(commitArea_);
    changesStates_->addWidget(listPage);
    return changesStates_;
}

QWidget* GitPanelView::makeCommitArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("CommitArea"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QWidget* rule = PanelParts::rule(QColor(), area);
    // applyTheme() finds the rule by this name and dereferences the result without a check, so the
    // two strings must stay equal.
    rule->setObjectName(QStringLiteral("CommitRule"));
    column->addWidget(rule);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    commitField_ = new QLineEdit(area);
    commitField_->setObjectName(QStringLiteral("CommitMessage"));
    commitField_->setPlaceholderText(QStringLiteral("Commit message…"));
    commitField_->setFont(Typography::bodySmall());
    commitField_->setFrame(false);
    row->addWidget(commitField_, 1);
    commitButton_ = new QPushButton(QStringLiteral("Commit"), area);
    commitButton_->setObjectName(QStringLiteral("CommitButton"));
    commitButton_->setFont(Typography::captionSmallSemibold());
    // The check mark is white whatever the theme, like the button's text, so applyTheme() changes
    // the button's style sheet and leaves the icon alone.
    commitButton_->setIcon(QIcon(IconMap::tinted(QStringLiteral("checkmark"), 10, Qt::white)));
    commitButton_->setCursor(Qt::PointingHandCursor);
    ScaleButtonStyle::apply(*commitButton_);
    row->addWidget(commitButton_);
    column->addLayout(row);
    // updateButtons() also reads the branch widgets, which do not exist yet at this point. The
    // field must therefore get no text before the constructor has made all the sections.
    connect(commitField_, &QLineEdit::textChanged, this, &GitPanelView::updateButtons);
    connect(commitButton_, &QAbstractButton::clicked, this, &GitPanelView::commit);
    return area;
}

// The column stays empty until rebuildHistory() fills it; historyRows_ is set by this call.
QWidget* GitPanelView::makeHistorySection() {
    return PanelParts::scrolledColumn(historyRows_, {0, 4, 0, 4}, 0, this);
}

QWidget* GitPanelView::makeBranchesSection() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(PanelParts::scrolledColumn(branchRows_, {0, 4, 0, 4}, 0, page), 1);
    // The bar sits below the scroll area and not inside it, so it stays in view however long the
    // branch list is. It also survives rebuildBranches(), which clears branchRows_ alone, and so
    // does a half-typed name.
    branchBar_ = new QWidget(page);
    auto* row = new QHBoxLayout(branchBar_);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    branchField_ = new QLineEdit(branchBar_);
    branchField_->setObjectName(QStringLiteral("NewBranchName"));
    branchField_->setPlaceholderText(QStringLiteral("New branch name…"));
    branchField_->setFont(Typography::bodySmall());
    branchField_->setFrame(false);
    row->addWidget(branchField_, 1);
    createBranch_ = new QToolButton(branchBar_);
    createBranch_->setObjectName(QStringLiteral("CreateBranch"));
    createBranch_->setAutoRaise(true);
    createBranch_->setCursor(Qt::PointingHandCursor);
    ScaleButtonStyle::apply(*createBranch_);
    row->addWidget(createBranch_);
    column->addWidget(branchBar_);
    connect(branchField_, &QLineEdit::textChanged, this, &GitPanelView::updateButtons);
    connect(createBranch_, &QAbstractButton::clicked, this, &GitPanelView::createBranch);
    return page;
}

// Used for both groups of changes. The objects named Title and Count are read back by
// groupHeaders(), so a header needs both.
QWidget* GitPanelView::sectionHeader(const QString& title, qsizetype count, QWidget* parent) {
    const PanelColors colors(theme_);
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("SectionHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 10, 6);
    QLabel* titleLabel = label(title, Typography::captionSmallSemibold(), colors.textSecondary, header);
    titleLabel->setObjectName(QStringLiteral("Title"));
    row->addWidget(titleLabel);
    QLabel* badge = label(QString::number(count), Typography::micro(), colors.textMuted, header);
    badge->setObjectName(QStringLiteral("Count"));
    badge->setContentsMargins(4, 1, 4, 1);
    // name() gives the colour as #rrggbb, a form that style sheets accept; an alpha value would be
    // lost.
    badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 6px; }").arg(colors.bgElevated.name()));
    row->addWidget(badge);
    row->addStretch(1);
    // The title decides whether the button appears: "Changes" gets Stage All, "Staged Changes"
    // does not. The string must match the one in rebuildChanges(), or the button is silently left
    // out.
    if (title == QStringLiteral("Changes")) {
        auto* all =
            PanelParts::textButton(QStringLiteral("Stage All"), Typography::micro(), colors.accent, header);
        all->setObjectName(QStringLiteral("StageAll"));
        connect(all, &QAbstractButton::clicked, &service_, &GitService::stageAll);
        row->addWidget(all);
        // A borrowed pointer: the button belongs to the header and goes with it, which is why
        // rebuildChanges() resets the pointer.
        stageAll_ = all;
    }
    return header;
}

// Colours the widgets that live as long as the panel. Icons are tinted pixmaps, so a new theme
// needs new pixmaps and not just a new palette.
void GitPanelView::applyTheme() {
    const PanelColors colors(theme_);
    PanelParts::setBackground(*this, colors.bgDark);
    PanelParts::setTextColor(*this, colors.textPrimary);
    branchIcon_->setPixmap(IconMap::tinted(QStringLiteral("arrow.triangle.branch"),
                                           Typography::captionSmall().pixelSize(), colors.accent));
    PanelParts::setTextColor(*branch_, colors.textPrimary);
    const int iconSize = Typography::captionSmall().pixelSize();
    pull_->setIcon(QIcon(IconMap::tinted(QStringLiteral("arrow.down"), iconSize, colors.textMuted)));
    push_->setIcon(QIcon(IconMap::tinted(QStringLiteral("arrow.up"), iconSize, colors.textMuted)));
    refresh_->setIcon(QIcon(IconMap::tinted(QStringLiteral("arrow.clockwise"), iconSize, colors.textMuted)));
    picker_->setAccentColor(colors.accent);
    PanelParts::setBackground(*rule_, colors.borderSubtle);
    PanelParts::setBackground(*commitArea_->findChild<QWidget*>(QStringLiteral("CommitRule")),
                              colors.borderSubtle);
    PanelParts::setBackground(*commitArea_, colors.bgCard);
    PanelParts::setBackground(*branchBar_, colors.bgCard);
    cleanIcon_->setPixmap(IconMap::tinted(QStringLiteral("checkmark.circle"), 28, colors.green));
    PanelParts::setTextColor(*cleanText_, colors.textSecondary);
    PanelParts::setTextColor(*errorText_, colors.textSecondary);
    createBranch_->setIcon(QIcon(IconMap::tinted(QStringLiteral("plus.circle.fill"),
                                                 Typography::bodySmall().pixelSize(), colors.accent)));
    commitButton_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                                "border-radius: 6px; padding: 6px 10px; }"
                                                " QPushButton:disabled { color: rgba(255,255,255,0.5); }")
                                     .arg(colors.accent.name()));
    // Rows and section headers took their colours when they were made, so they are built anew from
    // the service's present state.
    follow();
}

// The folder is handed over on each show event, not just the first, so the service hears of it
// again whenever the panel returns.
void GitPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    service_.setDirectory(workingDirectory_);
}

// The folder is stored as well as passed on. Without that, the next showEvent() would send the
// service back to the old folder.
void GitPanelView::setWorkingDirectory(const QString& folder) {
    workingDirectory_ = folder;
    service_.setDirectory(folder);
}

// Serves the picker's own signal and callers in code alike. Setting both widgets keeps the
// highlighted label and the visible page together.
void GitPanelView::setSelectedSection(GitSection section) {
    selected_ = section;
    picker_->setCurrentIndex(static_cast<int>(section));
    sections_->setCurrentIndex(static_cast<int>(section));
}

// Rebuilds all three sections whatever changed, including those out of view, so switching sections
// needs no update. The text fields are outside the rebuilt columns and keep what the user typed.
// The buttons are updated too, because staging a file can enable Commit without a keystroke.
void GitPanelView::follow() {
    branch_->setText(service_.currentBranch().isEmpty() ? QStringLiteral("—") : service_.currentBranch());
    rebuildChanges();
    rebuildHistory();
    rebuildBranches();
    updateButtons();
}

// Chooses the page with a fixed precedence: an error hides the changes, no changes means clean,
// and otherwise the list shows. The old rows are removed before the choice, so none are left
// behind on a hidden page.
void GitPanelView::rebuildChanges() {
    PanelParts::clear(*changeRows_);
    // Reset before the early returns: the button it pointed to was in the rows just cleared, and a
    // new one is made when there are unstaged changes.
    stageAll_ = nullptr;
    if (const std::optional<QString>& message = service_.errorMessage()) {
        errorText_->setText(*message);
        changesStates_->setCurrentIndex(error);
        return;
    }
    const QList<GitChange>& changes = service_.changes();
    if (changes.isEmpty()) {
        changesStates_->setCurrentIndex(clean);
        return;
    }
    QWidget* body = changeRows_->parentWidget();
    // Staged changes come first, and a group without entries gets no header. Two staged files and
    // one unstaged give "Staged Changes" with 2, two rows, "Changes" with 1, and one row.
    for (const bool staged : {true, false}) {
        QList<GitChange> group;
        std::copy_if(changes.begin(), changes.end(), std::back_inserter(group),
                     [staged](const GitChange& change) { return change.isStaged == staged; });
        if (group.isEmpty()) {
            continue;
        }
        changeRows_->addWidget(sectionHeader(
            staged ? QStringLiteral("Staged Changes") : QStringLiteral("Changes"), group.size(), body));
        for (const GitChange& change : group) {
            // The path is captured by value, because `change` refers into `group`, which is gone
            // after this pass while the row lives on.
            auto toggle = [this, path = change.path, staged] {
                staged ? service_.unstageFile(path) : service_.stageFile(path);
            };
            auto* row = new GitChangeRow(theme_, change, std::move(toggle), body);
            // stagedRows() and unstagedRows() sort the rows by this property.
            row->setProperty("staged", staged);
            changeRows_->addWidget(row);
        }
    }
    changesStates_->setCurrentIndex(list);
}

// Rows appear in the order of commitLog(); nothing is sorted here.
void GitPanelView::rebuildHistory() {
    PanelParts::clear(*historyRows_);
    const PanelColors colors(theme_);
    QWidget* body = historyRows_->parentWidget();
    for (const GitCommitInfo& commit : service_.commitLog()) {
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("CommitRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        line->setSpacing(8);
        // Seven characters identify the commit to the reader: 0123456789ab shows as 0123456. The
        // fixed width lines the messages up. This label must be created before the message label,
        // since historyRows() tells the two apart by position.
        QLabel* hash = label(commit.hash.left(7), Typography::codeMicro(), colors.accent, row);
        hash->setFixedWidth(56);
        line->addWidget(hash);
        line->addWidget(label(commit.message, Typography::bodySmall(), colors.textPrimary, row), 1);
        historyRows_->addWidget(row);
    }
}

void GitPanelView::rebuildBranches() {
    PanelParts::clear(*branchRows_);
    const PanelColors colors(theme_);
    QWidget* body = branchRows_->parentWidget();
    for (const GitBranchInfo& branch : service_.branches()) {
        // Remote branches get no row, so branchRows() and switchButton() do not know them either.
        if (branch.isRemote) {
            continue;
        }
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("BranchRow"));
        // The plain name is kept on the row so that branchRows() and switchButton() need not
        // search the labels for it.
        row->setProperty("branch", branch.name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        line->setSpacing(8);
        const QColor tint = branch.isCurrent ? colors.accent : colors.textMuted;
        line->addWidget(PanelParts::symbol(branch.isCurrent ? QStringLiteral("checkmark.circle.fill")
                                                            : QStringLiteral("circle"),
                                           Typography::captionSmall().pixelSize(), tint, row));
        line->addWidget(label(branch.name, Typography::bodySmall(),
                              branch.isCurrent ? colors.accent : colors.textPrimary, row));
        line->addStretch(1);
        // git will not check out a branch another worktree has.
        if (!branch.isCurrent && !branch.isInOtherWorktree) {
            auto* change =
                PanelParts::textButton(QStringLiteral("Switch"), Typography::micro(), colors.textMuted, row);
            change->setObjectName(QStringLiteral("Switch"));
            // The name is copied into the handler: `branch` refers to an entry of the service's
            // list, which may have been replaced by the time of the click.
            connect(change, &QAbstractButton::clicked, this,
                    [this, name = branch.name] { service_.checkoutBranch(name); });
            line->addWidget(change);
        }
        branchRows_->addWidget(row);
    }
}

// Runs on each edit of either field and after each change of state, since Commit depends on both:
// with a message but nothing staged it stays off, and with staged files but no message too. The
// text is not trimmed, so a single space counts as a message.
void GitPanelView::updateButtons() {
    const QList<GitChange>& changes = service_.changes();
    const bool anyStaged =
        std::any_of(changes.begin(), changes.end(), [](const GitChange& change) { return change.isStaged; });
    commitButton_->setEnabled(!commitField_->text().isEmpty() && anyStaged);
    createBranch_->setEnabled(!branchField_->text().isEmpty());
}

// Has no checks of its own and relies on the disabled button to keep an empty message or an empty
// stage away. A new way to call it, such as a shortcut, would have to test the same conditions.
void GitPanelView::commit() {
    const QString message = commitField_->text();
    service_.commit(message);
    // The field is emptied at once, without waiting for the outcome. This emits textChanged, so
    // updateButtons() turns the button off and a second click cannot send an empty message.
    commitField_->clear();
}

void GitPanelView::createBranch() {
    const QString name = branchField_->text();
    if (name.isEmpty()) {
        return;
    }
    // The name goes to the service as typed. Clearing the field afterwards disables the button in
    // the same way as in commit().
    service_.createBranch(name);
    branchField_->clear();
}

// The default branch stands for the list page, so a page added after it would also be reported as
// "list".
QString GitPanelView::changesState() const {
    switch (changesStates_->currentIndex()) {
    case clean:
        return QStringLiteral("clean");
    case error:
        return QStringLiteral("error");
    default:
        return QStringLiteral("list");
    }
}

// The page is checked because errorText_ keeps its last message after the error has passed.
QString GitPanelView::shownError() const {
    return changesStates_->currentIndex() == error ? errorText_->text() : QString();
}

// Gives title and count joined by a space, for example "Staged Changes 2". The search starts at
// the widget that holds the column, as the headers are its children and not the layout's.
QStringList GitPanelView::groupHeaders() const {
    QStringList headers;
    for (QWidget* header :
         changeRows_->parentWidget()->findChildren<QWidget*>(QStringLiteral("SectionHeader"))) {
        headers.append(header->findChild<QLabel*>(QStringLiteral("Title"))->text() + u' ' +
                       header->findChild<QLabel*>(QStringLiteral("Count"))->text());
    }
    return headers;
}

// The rows are picked out by the property that rebuildChanges() sets. A row without it would read
// as false and count as unstaged.
QList<GitChangeRow*> GitPanelView::stagedRows() const {
    QList<GitChangeRow*> rows = changeRows_->parentWidget()->findChildren<GitChangeRow*>();
    rows.removeIf([](GitChangeRow* row) { return !row->property("staged").toBool(); });
    return rows;
}

QList<GitChangeRow*> GitPanelView::unstagedRows() const {
    QList<GitChangeRow*> rows = changeRows_->parentWidget()->findChildren<GitChangeRow*>();
    rows.removeIf([](GitChangeRow* row) { return row->property("staged").toBool(); });
    return rows;
}

// Answers by page and not by actual visibility, so it is true for the list page even while the
// panel is hidden or another section is selected.
bool GitPanelView::commitAreaShown() const {
    return changesStates_->currentIndex() == list;
}

QStringList GitPanelView::historyRows() const {
    QStringList rows;
    for (QWidget* row : historyRows_->parentWidget()->findChildren<QWidget*>(QStringLiteral("CommitRow"))) {
        // findChildren() lists the labels in the order they were created: the hash at 0, the
        // message at 1. value() yields a null pointer for a missing index, so each row must have
        // both labels.
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        rows.append(labels.value(0)->text() + u' ' + labels.value(1)->text());
    }
    return rows;
}

QStringList GitPanelView::branchRows() const {
    QStringList rows;
    for (QWidget* row : branchRows_->parentWidget()->findChildren<QWidget*>(QStringLiteral("BranchRow"))) {
        rows.append(row->property("branch").toString());
    }
    return rows;
}

// Null in two cases: no local branch of that name has a row, or its row has no button because the
// branch is the current one or is in use by another worktree.
QAbstractButton* GitPanelView::switchButton(const QString& branch) const {
    for (QWidget* row : branchRows_->parentWidget()->findChildren<QWidget*>(QStringLiteral("BranchRow"))) {
        if (row->property("branch").toString() == branch) {
            return row->findChild<QAbstractButton*>(QStringLiteral("Switch"));
        }
    }
    return nullptr;
}

} // namespace tolva

#include "moc_git_panel.cpp"
