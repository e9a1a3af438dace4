/*
 * Builds the memory tab's widgets and fills them from the chat's memory store and graph through
 * coroutines. The constructor makes the fixed parts once, while the rows and the graph card are
 * thrown away and rebuilt by render(). A reload or a search raises isLoading_, takes a new number
 * from generation_ and starts a coroutine, which hands its result to publish() or publishSearch()
 * if that number is still the newest. Those two store the data, drop the flag, render and then
 * emit published(). Pins, deletes and clears go through changeThenReload(), so the screen shows
 * what the store answers afterwards, not a local edit of entries_.
 */
#include "ui/panels/memory_panel.h"

#include "brain/advanced_memory_store.h"
#include "brain/memory_graph.h"
#include "engine/chat_view_model.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/memory_entry_row.h"
#include "ui/panels/memory_panel_parts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tolva {

namespace {

using MemoryPanelParts::styleFont;

// This order is shared by the picker's segments, the names in tierLabel(), the counts in publish()
// and the footer labels, which are all matched by position. A change here has to be made in those
// places too.
constexpr MemoryTier kTiers[] = {MemoryTier::session, MemoryTier::project, MemoryTier::global};

// Position of the tier in kTiers, so project gives 1. A tier missing from the array would give 3,
// one past the end of the arrays indexed with it.
int tierIndex(MemoryTier tier) {
    return int(std::ranges::find(kTiers, tier) - std::begin(kTiers));
}

} // namespace

// Joins the name found by position with the count: project with 4 entries gives "Project (4)".
QString MemoryPanel::tierLabel(MemoryTier tier, int count) {
    static const QString names[] = {QStringLiteral("Session"), QStringLiteral("Project"),
                                    QStringLiteral("Global")};
    return names[tierIndex(tier)] + QStringLiteral(" (") + QString::number(count) + u')';
}

QString MemoryPanel::graphSymbol(MemoryGraphNode::EntityType type) {
    using E = MemoryGraphNode::EntityType;
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added type. The unknown type, and a value outside the enum, reach the question mark at the
    // end.
    switch (type) {
    case E::file:
        return QStringLiteral("doc.text");
    case E::function:
        return QStringLiteral("function");
    case E::package:
        return QStringLiteral("shippingbox");
    case E::pattern:
        return QStringLiteral("rectangle.3.group");
    case E::preference:
        return QStringLiteral("slider.horizontal.3");
    case E::error:
        return QStringLiteral("exclamationmark.triangle");
    case E::unknown:
        break;
    }
    return QStringLiteral("questionmark.circle");
}

QString MemoryPanel::graphSummary(qsizetype nodes, int edges) {
    return QString::number(nodes) + QStringLiteral(" entities, ") + QString::number(edges) +
           QStringLiteral(" edges");
}

MemoryImportance MemoryPanel::toggledImportance(MemoryImportance importance) {
    return importance == MemoryImportance::pinned ? MemoryImportance::normal : MemoryImportance::pinned;
}

// Builds the column from top to bottom and renders once at the end. Nothing is loaded here;
// showEvent() starts the first load, and until then the empty page is current because there are no
// entries, no search text and no loading flag.
MemoryPanel::MemoryPanel(ThemeManager& theme, ChatViewModel& viewModel, const Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), viewModel_(viewModel), clock_(clock) {
    setObjectName(QStringLiteral("MemoryPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(MemoryPanelParts::divider(theme_, this));

    QStringList labels;
    // The labels start at zero because the real counts are known only after a load; publish() then
    // rewrites the same segments.
    for (MemoryTier tier : kTiers) {
        labels.append(tierLabel(tier, 0));
    }
    tiers_ = new SegmentedControl(labels, this);
    tiers_->setAccessibleName(QStringLiteral("Tier"));
    tiers_->setCurrentIndex(tierIndex(selectedTier_));
    tiers_->setAccentColor(theme_.resolve(theme_.palette().effectiveAccent()));
    // The segment index is used directly as an index into kTiers, which works because the labels
    // were appended in that order.
    connect(tiers_, &SegmentedControl::activated, this,
            [this](int index) { setSelectedTier(kTiers[index]); });
    auto* picker = new QWidget(this);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(12, 8, 12, 8);
    pickerRow->addWidget(tiers_);
    column->addWidget(picker);
    // Wraps, since the message carries a reason of unknown length. It stays hidden until a full
    // load reports a problem for the tier it has read.
    tierProblem_ = MemoryPanelParts::label(QString(), Typography::captionSmall(),
                                           theme_.resolve(theme_.palette().textMuted()), this, true);
    tierProblem_->setObjectName(QStringLiteral("TierProblem"));
    tierProblem_->setContentsMargins(12, 0, 12, 8);
    tierProblem_->hide();
    column->addWidget(tierProblem_);
    column->addWidget(MemoryPanelParts::divider(theme_, this));

    auto* content = new QWidget(this);
    // The pages are added in the order of the Content enumerators: loading 0, list 1, empty 2.
    // render() casts the enumerator to the page index, so reordering either side would show the
    // wrong page.
    stack_ = new QStackedLayout(content);
    stack_->addWidget(makeLoading());
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("MemoryList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listPage_ = new QWidget(scroll);
    listPage_->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listPage_);
    list_->setContentsMargins(12, 8, 12, 8);
    list_->setSpacing(6);
    // The stretch takes the spare height, which keeps a short list at the top. render() removes it
    // with the rows and adds a new one.
    list_->addStretch(1);
    scroll->setWidget(listPage_);
    stack_->addWidget(scroll);
    stack_->addWidget(makeEmptyState());
    column->addWidget(content, 1);
    column->addWidget(MemoryPanelParts::divider(theme_, this));
    column->addWidget(makeFooter());
    // A repaint is enough for the panel's own background, because paintEvent() resolves its colour
    // each time.
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    // Has to come last: render() reads search_, made by makeHeader(), and uses stack_ and list_.
    render();
}

MemoryPanel::~MemoryPanel() = default;

// Makes the title line and the search card, and sets graphToggle_, search_ and searchClear_. The
// search field has to exist before content() is first asked, since that reads its text.
QWidget* MemoryPanel::makeHeader() {
    const ThemePalette palette = theme_.palette();
    const QColor muted = theme_.resolve(palette.textMuted());
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(12, 10, 12, 0);
    auto* brain =
        new MessageRowGlyph(QStringLiteral("brain.head.profile"), pixelSize(TextStyle::title3), header);
    brain->setColor(theme_.resolve(palette.effectiveAccent()));
    title->addWidget(brain);
    title->addWidget(MemoryPanelParts::label(QStringLiteral("Memory"),
                                             styleFont(pixelSize(TextStyle::headline), QFont::DemiBold),
                                             theme_.resolve(palette.textPrimary()), header));
    title->addStretch(1);
    graphToggle_ = new MessageRowButton(QStringLiteral("circle.grid.cross"), pixelSize(TextStyle::body),
                                        QString(), Typography::caption(), 0, header);
    graphToggle_->setContentColor(muted);
    graphToggle_->setToolTip(QStringLiteral("Toggle entity graph"));
    connect(graphToggle_, &QAbstractButton::clicked, this,
            [this] { setShowGraphSection(!showGraphSection_); });
    title->addWidget(graphToggle_);
    column->addLayout(title);

    auto* searchCard = new QWidget(header);
    searchCard->setObjectName(QStringLiteral("MemorySearch"));
    searchCard->setAutoFillBackground(false);
    auto* search = new QHBoxLayout(searchCard);
    search->setContentsMargins(6, 6, 6, 6);
    search->setSpacing(6);
    const QFont caption = styleFont(pixelSize(TextStyle::caption));
    auto* glass =
        new MessageRowGlyph(QStringLiteral("magnifyingglass"), pixelSize(TextStyle::caption), searchCard);
    glass->setColor(muted);
    search->addWidget(glass);
    search_ = new QLineEdit(searchCard);
    search_->setFrame(false);
    search_->setFont(caption);
    search_->setPlaceholderText(kSearchPlaceholder);
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    // Only the return key starts a search; typing by itself just shows or hides the clear button.
    connect(search_, &QLineEdit::returnPressed, this, &MemoryPanel::performSearch);
    search->addWidget(search_, 1);
    searchClear_ = new MessageRowButton(QStringLiteral("xmark.circle.fill"), pixelSize(TextStyle::caption),
                                        QString(), caption, 0, searchCard);
    searchClear_->setContentColor(muted);
    searchClear_->setToolTip(QStringLiteral("Clear search"));
    searchClear_->hide();
    connect(search_, &QLineEdit::textChanged, searchClear_,
            [this](const QString& text) { searchClear_->setVisible(!text.isEmpty()); });
    // The field is emptied before the reload, so that content() can choose the empty page if the
    // tier turns out to hold nothing. Clearing also hides this button through textChanged.
    connect(searchClear_, &QAbstractButton::clicked, this, [this] {
        search_->clear();
        refreshData();
    });
    search->addWidget(searchClear_);
    // Has the style paint this widget's background from the sheet set below. The sheet selects by
    // object name, so the field and the buttons inside the card don't take on its colour and
    // radius.
    searchCard->setAttribute(Qt::WA_StyledBackground, true);
    // HexArgb keeps the card colour's alpha in the sheet, for example "#80ffffff" for white at
    // about half opacity; the default name format would drop it.
    followTheme(theme_, searchCard, [searchCard, this] {
        searchCard->setStyleSheet(QStringLiteral("#MemorySearch { background: %1; border-radius: 6px; }")
                                      .arg(theme_.resolve(theme_.palette().bgCard()).name(QColor::HexArgb)));
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 6);
    searchRow->addWidget(searchCard);
    column->addLayout(searchRow);
    return header;
}

QWidget* MemoryPanel::makeLoading() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* spinner = new Spinner(Spinner::kSmallSide, page);
    spinner->setColor(theme_.resolve(theme_.palette().textMuted()));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(MemoryPanelParts::label(kLoadingText, Typography::caption(),
                                              theme_.resolve(theme_.palette().textMuted()), page),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Both weaker shades are scaled from the muted colour's own alpha instead of being set outright: a
// muted alpha of 0.8 gives 0.4 for the symbol and 0.56 for the second line.
QWidget* MemoryPanel::makeEmptyState() {
    const QColor muted = theme_.resolve(theme_.palette().textMuted());
    QColor faint = muted;
    faint.setAlphaF(muted.alphaF() * 0.5F);
    QColor soft = muted;
    soft.setAlphaF(muted.alphaF() * 0.7F);
    return MemoryPanelParts::emptyState(
        QStringLiteral("brain.head.profile"), 36, faint,
        {{QStringLiteral("No memories yet"), styleFont(pixelSize(TextStyle::subheadline)), muted},
         {QStringLiteral("Memories are automatically captured\nfrom your conversations."),
          styleFont(pixelSize(TextStyle::caption)), soft}},
        12, this);
}

// Appends one count label per symbol to footer_, in the order session, project, global. publish()
// addresses them by index, so the symbols must stay in step with kTiers.
QWidget* MemoryPanel::makeFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    const QColor muted = theme_.resolve(theme_.palette().textMuted());
    const QFont small = styleFont(pixelSize(TextStyle::caption2));
    for (const char* symbol : {"clock", "folder", "globe"}) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(3);
        auto* glyph =
            new MessageRowGlyph(QString::fromLatin1(symbol), pixelSize(TextStyle::caption2), footer);
        glyph->setColor(muted);
        pair->addWidget(glyph);
        QLabel* count = MemoryPanelParts::label(QStringLiteral("0"), small, muted, footer);
        footer_.append(count);
        pair->addWidget(count);
        row->addLayout(pair);
    }
    row->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("Clear"), footer);
    clear_->setFont(styleFont(pixelSize(TextStyle::caption)));
    QColor red = SystemColor::red();
    red.setAlphaF(0.8F);
    MessageRowStyle::setForeground(*clear_, red);
    connect(clear_, &QPushButton::clicked, this, &MemoryPanel::clearTier);
    row->addWidget(clear_);
    return footer;
}

// Builds a new card from graphNodes_ and edgeCount_ as the last full load left them. render()
// calls it only when there are nodes, and it puts the card into the list layout itself.
QWidget* MemoryPanel::makeGraphSection() {
    const ThemePalette palette = theme_.palette();
    const QColor muted = theme_.resolve(palette.textMuted());
    const QColor primary = theme_.resolve(palette.textPrimary());
    const QFont small = styleFont(pixelSize(TextStyle::caption2));
    const QFont caption = styleFont(pixelSize(TextStyle::caption));
    auto* card = new MemoryPanelParts::PanelCard(theme_, &ThemePalette::bgCard, 0.5F, 8, listPage_);
    card->setObjectName(QStringLiteral("GraphSection"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* symbol = new MessageRowGlyph(QStringLiteral("point.3.connected.trianglepath.dotted"),
                                       pixelSize(TextStyle::caption), card);
    symbol->setColor(theme_.resolve(palette.effectiveAccent()));
    header->addWidget(symbol);
    header->addWidget(MemoryPanelParts::label(QStringLiteral("Entity Graph"),
                                              styleFont(pixelSize(TextStyle::caption), QFont::Bold), primary,
                                              card));
    header->addStretch(1);
    // The summary counts all nodes, while the lines below stop at kMaxGraphLines: with 40 nodes it
    // says "40 entities" above 15 lines. The object name is how graphSummaryLabel() finds it.
    QLabel* summary =
        MemoryPanelParts::label(graphSummary(graphNodes_.size(), edgeCount_), small, muted, card);
    summary->setObjectName(QStringLiteral("GraphSummary"));
    header->addWidget(summary);
    column->addLayout(header);
    // mid() copes with a shorter list, so 6 nodes simply give 6 lines. The nodes keep the order in
    // which the graph returned them.
    for (const MemoryGraphNode& node : graphNodes_.mid(0, kMaxGraphLines)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* icon = new MessageRowGlyph(graphSymbol(node.entityType), pixelSize(TextStyle::caption2), card);
        icon->setColor(muted);
        icon->setFixedWidth(14);
        line->addWidget(icon);
        QLabel* name = MemoryPanelParts::label(node.label, caption, primary, card);
        // graphLineLabels() collects the labels by this name, which tells them apart from the
        // title, the summary and the connection counts in the same card.
        name->setObjectName(QStringLiteral("GraphNode"));
        line->addWidget(name, 1);
        QLabel* count = MemoryPanelParts::label(QString::number(node.connectionCount), small, muted, card);
        count->setContentsMargins(4, 1, 4, 1);
        count->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                                 .arg(theme_.resolve(palette.bgCard()).name(QColor::HexArgb)));
        line->addWidget(count);
        column->addLayout(line);
    }
    return card;
}

void MemoryPanel::setSelectedTier(MemoryTier tier) {
    selectedTier_ = tier;
    tiers_->setCurrentIndex(tierIndex(tier));
    // Every choice reloads, the tier already shown included.
    refreshData();
}

// Loads nothing, because each full load fetches the nodes and edges whether or not the section is
// shown. If the list is the current page, the render also rebuilds the rows, so expanded ones
// collapse.
void MemoryPanel::setShowGraphSection(bool shown) {
    showGraphSection_ = shown;
    graphToggle_->setSymbol(shown ? QStringLiteral("circle.grid.cross.fill")
                                  : QStringLiteral("circle.grid.cross"));
    render();
}

// Decides the page from the present state, with loading taking precedence. No entries with text in
// the search field still counts as a list, so a search without hits shows a bare list instead of
// claiming that there are no memories.
MemoryPanel::Content MemoryPanel::content() const {
    if (isLoading_) {
        return Content::loading;
    }
    return entries_.isEmpty() && search_->text().isEmpty() ? Content::empty : Content::list;
}

// Rows are direct children of the list page, made in the order of entries_, and render() deletes
// old ones at once, so none from an earlier showing turn up here.
QList<MemoryEntryRow*> MemoryPanel::rows() const {
    return listPage_->findChildren<MemoryEntryRow*>(Qt::FindDirectChildrenOnly);
}

// graphSection_ is null unless the last rendering of the list drew the card, in which case there
// is no label to return.
QLabel* MemoryPanel::graphSummaryLabel() const {
    return graphSection_ ? graphSection_->findChild<QLabel*>(QStringLiteral("GraphSummary")) : nullptr;
}

QStringList MemoryPanel::graphLineLabels() const {
    QStringList labels;
    if (graphSection_) {
        for (const QLabel* node : graphSection_->findChildren<QLabel*>(QStringLiteral("GraphNode"))) {
            labels.append(node->text());
        }
    }
    return labels;
}

// Turns to the loading page. render() returns early for it, so the old rows stay alive behind it
// until the list is next shown.
void MemoryPanel::startLoading() {
    isLoading_ = true;
    render();
}

// Taking a new number makes every load or search still waiting stale. If number 4 waits for the
// store when a tier switch starts number 5, number 4 finds 4 != 5 on resuming and stops without
// touching the panel.
void MemoryPanel::refreshData() {
    startLoading();
    load(QPointer(this), ++generation_);
}

void MemoryPanel::performSearch() {
    startLoading();
    // Not trimmed: a query of spaces is a query.
    if (search_->text().isEmpty()) {
        // An empty query means the whole tier, so this takes the same path as refreshData(), which
        // also brings the counts and the graph up to date.
        load(QPointer(this), ++generation_);
        return;
    }
    search(QPointer(this), ++generation_);
}

// The id and tier are copied into the change and the store is held by it, since neither the row
// nor the panel has to outlive the write. The tier is the entry's own, so switching tiers
// meanwhile cannot send the write elsewhere.
void MemoryPanel::togglePin(const AdvancedMemoryEntry& entry) {
    const MemoryImportance importance = toggledImportance(entry.importance);
    changeThenReload(QPointer(this), [store = viewModel_.advancedMemory(), id = entry.id, tier = entry.tier,
                                      importance] { return store->updateImportance(id, tier, importance); });
}

void MemoryPanel::deleteEntry(const AdvancedMemoryEntry& entry) {
    changeThenReload(QPointer(this), [store = viewModel_.advancedMemory(), id = entry.id, tier = entry.tier] {
        return store->deleteEntry(id, tier);
    });
}

void MemoryPanel::clearTier() {
    // Stays an empty function for the project and global tiers; changeThenReload() tests for that
    // and goes straight to the reload.
    std::function<QCoro::Task<>()> change;
    if (selectedTier_ == MemoryTier::session) {
        change = [store = viewModel_.advancedMemory()] { return store->clearSession(); };
    }
    changeThenReload(QPointer(this), std::move(change));
}

// Each resumption checks that the panel still stands and that no newer load has
// started since: only the newest load publishes.
QCoro::Task<> MemoryPanel::load(QPointer<MemoryPanel> panel, quint64 generation) {
    // Captures by reference the coroutine's own parameters, which live in its frame across
    // suspensions. The pointer is tested first because isCurrent() needs a living panel.
    const auto current = [&] { return panel && panel->isCurrent(generation); };
    // Everything needed from the panel is read before the first co_await, while the caller still
    // guarantees that it exists. Holding the tier and both shared pointers locally lets the later
    // steps do without the panel.
    const MemoryTier tier = panel->selectedTier_;
    const std::shared_ptr<AdvancedMemoryStore> store = panel->viewModel_.advancedMemory();
    const std::shared_ptr<MemoryGraph> graph = panel->viewModel_.memoryGraph();
    Loaded loaded;
    loaded.entries = co_await store->allEntries(tier);
    if (!current()) {
        co_return;
    }
    loaded.session = co_await store->sessionCount();
    if (!current()) {
        co_return;
    }
    loaded.project = co_await store->projectCount();
    if (!current()) {
        co_return;
    }
    loaded.global = co_await store->globalCount();
    if (!current()) {
        co_return;
    }
    loaded.nodes = co_await graph->allNodes();
    if (!current()) {
        co_return;
    }
    loaded.edges = co_await graph->edgeCount();
    if (!current()) {
        co_return;
    }
    // Asked for the same tier as the entries, so the message and the list belong together.
    loaded.problem = co_await store->problem(tier);
    if (!current()) {
        co_return;
    }
    // Nothing suspends between the last check and this call, so the panel cannot disappear or go
    // stale in between.
    panel->publish(std::move(loaded));
}

// Fetches only the matches. The tier counts, the graph and the problem line keep what the last
// full load gave them.
QCoro::Task<> MemoryPanel::search(QPointer<MemoryPanel> panel, quint64 generation) {
    const std::shared_ptr<AdvancedMemoryStore> store = panel->viewModel_.advancedMemory();
    // The query and the tier are read before the suspension; afterwards the panel may be gone and
    // has to be checked again. At most kSearchTopK results are requested.
    const QList<MemorySearchResult> results =
        co_await store->search(panel->search_->text(), panel->selectedTier_, kSearchTopK);
    if (!panel || !panel->isCurrent(generation)) {
        co_return;
    }
    QList<AdvancedMemoryEntry> entries;
    entries.reserve(results.size());
    for (const MemorySearchResult& result : results) {
        entries.append(result.entry);
    }
    panel->publishSearch(std::move(entries));
}

// Holds the change by value, so its captures last until the write has finished. The write is
// completed even if the panel is destroyed meanwhile; only the reload is dropped. The reload takes
// a new generation, so it overrides a load that was started during the write and may have read the
// old state.
QCoro::Task<> MemoryPanel::changeThenReload(QPointer<MemoryPanel> panel,
                                            std::function<QCoro::Task<>()> change) {
    if (change) {
        co_await change();
    }
    if (panel) {
        panel->refreshData();
    }
}

void MemoryPanel::publish(Loaded loaded) {
    entries_ = std::move(loaded.entries);
    sessionCount_ = loaded.session;
    projectCount_ = loaded.project;
    globalCount_ = loaded.global;
    graphNodes_ = std::move(loaded.nodes);
    edgeCount_ = loaded.edges;
    tierProblem_->setText(loaded.problem ? QStringLiteral("Not saved: ") + *loaded.problem : QString());
    tierProblem_->setVisible(loaded.problem.has_value());
    // Must be cleared before render(), or content() would still answer loading and the new rows
    // would not be built.
    isLoading_ = false;
    const int counts[] = {sessionCount_, projectCount_, globalCount_};
    // Segments, footer labels and counts share the order of kTiers. With counts of 2, 5 and 1 the
    // middle segment reads "Project (5)" and the middle footer label "5".
    for (int i = 0; i < 3; ++i) {
        tiers_->segment(i)->setText(tierLabel(kTiers[i], counts[i]));
        footer_[i]->setText(QString::number(counts[i]));
    }
    // The new labels may be wider or narrower than the old ones, so the layout is told to ask for
    // the picker's size again.
    tiers_->updateGeometry();
    render();
    // Emitted after the render, so a receiver called directly already finds the new rows through
    // rows().
    Q_EMIT published();
}

void MemoryPanel::publishSearch(QList<AdvancedMemoryEntry> entries) {
    entries_ = std::move(entries);
    isLoading_ = false;
    render();
    Q_EMIT published();
}

// Brings the page in line with the state. Called after each change to the loading flag, the
// entries or the graph toggle.
void MemoryPanel::render() {
    const Content shown = content();
    stack_->setCurrentIndex(int(shown));
    if (shown != Content::list) {
        return;
    }
    // The rows are made again: their expanded state belongs to one showing.
    while (QLayoutItem* item = list_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The loop has just deleted the old card, so the pointer is reset before the accessors could
    // follow it.
    graphSection_ = nullptr;
    if (showGraphSection_ && !graphNodes_.isEmpty()) {
        graphSection_ = makeGraphSection();
        list_->addWidget(graphSection_);
    }
    // Read once, so the ages of all rows in one showing are measured from the same moment.
    const Date now = clock_.now();
    // Each callback carries its own copy of the entry. A reference into entries_ would dangle once
    // the next load replaces the list.
    for (const AdvancedMemoryEntry& entry : entries_) {
        auto* row = new MemoryEntryRow(
            entry, theme_, now, [this, entry] { togglePin(entry); }, [this, entry] { deleteEntry(entry); },
            listPage_);
        list_->addWidget(row);
    }
    list_->addStretch(1);
}

// Reloads on each show, since memories may have changed while the tab was hidden.
void MemoryPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshData();
}

void MemoryPanel::paintEvent(QPaintEvent*) {
    MemoryPanelParts::paintBackground(*this, theme_);
}

} // namespace tolva

#include "moc_memory_panel.cpp"
