/*
 * Builds the sidebar and keeps it in step with ChatCommands, which holds the conversations, the
 * selection and the banner message. A change of the list runs through regroup and regroupShown,
 * which filter the rows by the search, group them by date and pass flat entries to
 * ConversationListView; that view calls makeEntry back for the widgets it needs. User actions go
 * the other way, from row signals to model calls or a dialog. Searches run on a worker under a
 * generation number, so that stale results are dropped. Timers from the injected clock regroup at
 * midnight and clear the banner.
 */
#include "ui/sidebar/conversation_sidebar.h"

#include "core/conversation_search.h"
#include "core/worker_task.h"
#include "engine/chat_commands.h"
#include "engine/conversation_list.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/sidebar/conversation_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace tolva {

namespace {

// Base values, multiplied by the density's spacing scale before use.
constexpr double kBrandPadding = 14;
constexpr double kNewChatPadding = 10;

// A widget that fills itself with a palette token.
class Filled final : public QWidget {
public:
    // The token is a pointer to a palette getter, not a colour, so each paint asks the palette in
    // force and a theme change needs no more than update().
    Filled(ThemeManager& theme, ThemeColor (ThemePalette::*token)() const, QWidget* parent)
        : QWidget(parent), theme_(theme), token_(token) {
        followTheme(theme, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), theme_.resolve((theme_.palette().*token_)()));
    }

private:
    ThemeManager& theme_;
    ThemeColor (ThemePalette::*token_)() const;
};

QWidget* rule(ThemeManager& theme, ThemeColor (ThemePalette::*token)() const, QWidget* parent) {
    auto* line = new Filled(theme, token, parent);
    line->setFixedHeight(1);
    return line;
}

// The closure keeps the token rather than a resolved colour. It refers to the theme, which must
// outlive the label.
QLabel* tinted(const QString& text, const QFont& font, ThemeManager& theme,
               ThemeColor (ThemePalette::*token)() const, QWidget* parent) {
    QLabel* label = MessageRowStyle::label(text, font, parent);
    followTheme(theme, label, [label, &theme, token] {
        MessageRowStyle::setForeground(*label, theme.resolve((theme.palette().*token)()));
    });
    return label;
}

// Rounds halves away from zero: at a scale of 0.75, 14 points give 10.5 and so 11 pixels.
int scaled(double points, AppDensity density) {
    return static_cast<int>(std::lround(points * spacingScale(density)));
}

// An entry of the bottom bar: symbol, title (and an optional line under it),
// and a chevron.
MessageRowButton* bottomEntry(ThemeManager& theme, const QString& symbol, const QString& title,
                              QLabel** detail, QWidget* parent) {
    auto* button = new MessageRowButton(parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->row()->setContentsMargins(16, 12, 16, 12);
    button->row()->setSpacing(10);
    auto* glyph = new MessageRowGlyph(symbol, Typography::bodySmall().pixelSize(), button);
    followTheme(theme, glyph,
                [glyph, &theme] { glyph->setColor(theme.resolve(theme.palette().textMuted())); });
    button->addPart(glyph, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(button);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(
        tinted(title, Typography::bodySmallMedium(), theme, &ThemePalette::textSecondary, texts));
    // With a null `detail` the entry has just its title. Otherwise the caller gets an empty label
    // to fill later, as followWorkingDirectory does; its ignored width keeps a long name from
    // widening the sidebar.
    if (detail) {
        *detail = tinted(QString(), Typography::micro(), theme, &ThemePalette::textMuted, texts);
        (*detail)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(*detail);
    }
    button->addPart(texts, 1, Qt::AlignVCenter);
    auto* chevron =
        new MessageRowGlyph(QStringLiteral("chevron.right"), Typography::micro().pixelSize(), button);
    followTheme(theme, chevron,
                [chevron, &theme] { chevron->setColor(theme.resolve(theme.palette().textMuted())); });
    button->addPart(chevron, 0, Qt::AlignVCenter);
    // The title sits in a child label, so the button is given it as its name for screen readers.
    button->setAccessibleName(title);
    return button;
}

} // namespace

// The actions are built from inputs_, not from the parameter, which has been moved from by then;
// inputs_ must therefore be declared before actions_ in the class.
ConversationSidebar::ConversationSidebar(ConversationSidebarInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), actions_(inputs_.viewModel, inputs_.rowServices) {
    setObjectName(QStringLiteral("ConversationSidebar"));
    setAutoFillBackground(true);
    followTheme(inputs_.themeManager, this, [this] {
        QPalette background = palette();
        background.setColor(QPalette::Window,
                            inputs_.themeManager.resolve(inputs_.themeManager.palette().bgSidebar()));
        setPalette(background);
    });
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeHeader());

    list_ = new ConversationListView([this](const ConversationListView::Entry& entry,
                                            QWidget* parent) { return makeEntry(entry, parent); },
                                     this);
    // The list, the no-matches text and the empty hint each have a stretch of 1. rebuildList shows
    // exactly one of them, which fills the middle and keeps the bottom bar down.
    stack->addWidget(list_, 1);

    noMatches_ =
        tinted(kNoMatches, Typography::bodySmall(), inputs_.themeManager, &ThemePalette::textMuted, this);
    noMatches_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    noMatches_->setContentsMargins(0, 32, 0, 0);
    noMatches_->hide();
    stack->addWidget(noMatches_, 1);

    empty_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 32, 0, 0);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(
        tinted(kEmptyTitle, Typography::bodySmall(), inputs_.themeManager, &ThemePalette::textMuted, empty_),
        0, Qt::AlignHCenter);
    emptyColumn->addWidget(
        tinted(kNewChatHint, Typography::micro(), inputs_.themeManager, &ThemePalette::textMuted, empty_), 0,
        Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    stack->addWidget(empty_, 1);

    stack->addWidget(makeBottomBar());

    // Kept out of the layout: the banner floats over the top of the sidebar, where placeBanner
    // puts it, and pushes nothing down.
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("ImportExportBanner"));
    // Messages carry error texts, so markup characters in them are shown as they are.
    banner_->setTextFormat(Qt::PlainText);
    banner_->setWordWrap(true);
    banner_->setFont(Typography::captionSmall());
    banner_->setMargin(6);
    banner_->setAutoFillBackground(true);
    banner_->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal; eventFilter catches the mouse release instead.
    banner_->installEventFilter(this);
    followTheme(inputs_.themeManager, banner_, [this] {
        const ThemeManager& theme = inputs_.themeManager;
        QPalette colours = banner_->palette();
        colours.setColor(QPalette::Window, theme.resolve(theme.palette().bgCard()));
        colours.setColor(QPalette::WindowText, theme.resolve(theme.palette().textPrimary()));
        banner_->setPalette(colours);
    });
    banner_->hide();

    ChatCommands& model = inputs_.viewModel;
    connect(&model, &ChatCommands::conversationsChanged, this, &ConversationSidebar::regroup);
    connect(&model, &ChatCommands::currentConversationChanged, this, &ConversationSidebar::followSelection);
    connect(&model, &ChatCommands::workingDirectoryChanged, this,
            &ConversationSidebar::followWorkingDirectory);
    connect(&model, &ChatCommands::importExportMessageChanged, this, &ConversationSidebar::followBanner);
    connect(&inputs_.themeManager, &ThemeManager::densityChanged, this, &ConversationSidebar::applyDensity);
    // The signals report later changes only, so the first state is fetched by hand. This has to
    // follow the building of the widgets, since these calls use search_, list_, folderName_ and
    // banner_.
    regroup();
    followWorkingDirectory();
    followBanner();
    applyDensity();
}

ConversationSidebar::~ConversationSidebar() {
    // A banner still up is cleared with the sidebar, as when its wait ends.
    if (bannerTimer_ && bannerTimer_->isPending()) {
        // Done in the destructor's body, while the members and child widgets still exist: the
        // change can come straight back to followBanner, which uses both.
        inputs_.viewModel.setImportExportMessage(std::nullopt);
    }
}

QWidget* ConversationSidebar::makeHeader() {
    ThemeManager& theme = inputs_.themeManager;
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // This widget and newChatRow_ get no padding here; applyDensity sets it, at construction and
    // on each change of density.
    brand_ = new QWidget(header);
    auto* brandRow = new QHBoxLayout(brand_);
    brandRow->setSpacing(10);
    brandRow->addWidget(new FrownyFaceLogo(theme, 28, LogoOptions{}, brand_), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(tinted(QStringLiteral("Tolva"), Typography::sidebarTitle(), theme,
                            &ThemePalette::textPrimary, brand_));
    names->addWidget(tinted(QStringLiteral("AI Coding Agent"), Typography::micro(), theme,
                            &ThemePalette::textMuted, brand_));
    brandRow->addLayout(names);
    brandRow->addStretch(1);
    column->addWidget(brand_);
    column->addWidget(rule(theme, &ThemePalette::borderCrisp, header));

    newChatRow_ = new QWidget(header);
    auto* newChatLayout = new QVBoxLayout(newChatRow_);
    newChat_ =
        new MessageRowButton(QStringLiteral("square.and.pencil"), Typography::bodyMedium().pixelSize(),
                             QStringLiteral("New chat"), Typography::bodySmallSemibold(), 6, newChatRow_);
    newChat_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    newChat_->row()->setContentsMargins(10, 6, 10, 6);
    // One stretch before the content and one after it centre the symbol and the text in the
    // full-width button.
    newChat_->row()->insertStretch(0, 1);
    newChat_->row()->addStretch(1);
    newChat_->setToolTip(QStringLiteral("New Chat (Ctrl+N)"));
    newChat_->setAccessibleName(QStringLiteral("New chat"));
    newChat_->setAttribute(Qt::WA_Hover);
    followTheme(theme, newChat_, [this] { paintNewChat(); });
    // Enter and Leave reach the sidebar through eventFilter, which records the hover and recolours
    // the button.
    newChat_->installEventFilter(this);
    newChatLayout->addWidget(newChat_);
    column->addWidget(newChatRow_);

    search_ = new QLineEdit(header);
    search_->setObjectName(QStringLiteral("ConversationSidebarSearch"));
    search_->setPlaceholderText(kSearchPlaceholder);
    search_->setClearButtonEnabled(true);
    search_->setFont(Typography::bodySmall());
    search_->setAccessibleName(kSearchPlaceholder);
    auto* searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(10, 0, 10, 8);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    // Each edit starts a search at once, without a delay; the generation number stops the one
    // before. The clear button comes through here too and brings the full list back.
    connect(search_, &QLineEdit::textChanged, this, [this] { startSearch(); });

    column->addWidget(rule(theme, &ThemePalette::borderSubtle, header));
    connect(newChat_, &QAbstractButton::clicked, this, [this] { inputs_.viewModel.openNewChat(); });
    return header;
}

QWidget* ConversationSidebar::makeBottomBar() {
    ThemeManager& theme = inputs_.themeManager;
    auto* bar = new QWidget(this);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rule(theme, &ThemePalette::borderCrisp, bar));
    openFolder_ = bottomEntry(theme, QStringLiteral("folder.badge.plus"), QStringLiteral("Open folder"),
                              &folderName_, bar);
    openFolder_->setToolTip(QStringLiteral("Select project folder to work in"));
    profile_ =
        bottomEntry(theme, QStringLiteral("person.crop.circle"), QStringLiteral("Profile"), nullptr, bar);
    profile_->setToolTip(QStringLiteral("Open Profile"));
    column->addWidget(openFolder_);
    column->addWidget(profile_);
    // Either callback of the bar may be unset, and its button then does nothing.
    connect(openFolder_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onOpenFolder) {
            inputs_.onOpenFolder();
        }
    });
    connect(profile_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onShowProfile) {
            inputs_.onShowProfile();
        }
    });
    return bar;
}

// Runs on theme changes and on hover changes, and sets every colour each time, so neither kind of
// change leaves a colour of the other behind.
void ConversationSidebar::paintNewChat() {
    const ThemeManager& theme = inputs_.themeManager;
    const ThemePalette palette = theme.palette();
    const QColor accent = theme.resolve(palette.effectiveAccent());
    newChat_->setContentColor(accent);
    QColor fill = theme.resolve(palette.bgInput());
    QColor stroke = theme.resolve(palette.borderCrisp());
    if (newChatHovered_) {
        // Fill and stroke are copies of the accent, so lowering their alpha leaves the content
        // colour opaque as resolved.
        fill = accent;
        fill.setAlphaF(0.08);
        stroke = accent;
        stroke.setAlphaF(0.4);
    }
    newChat_->setBackground(fill, 8, stroke);
}

int ConversationSidebar::brandPadding() const {
    return scaled(kBrandPadding, inputs_.themeManager.density());
}

int ConversationSidebar::newChatPadding() const {
    return scaled(kNewChatPadding, inputs_.themeManager.density());
}

void ConversationSidebar::applyDensity() {
    const int brand = brandPadding();
    brand_->layout()->setContentsMargins(brand, brand, brand, brand);
    const int newChat = newChatPadding();
    newChatRow_->layout()->setContentsMargins(newChat, newChat, newChat, newChat);
}

// Reduces the model's list to the values that decide which rows there are, what they say and where
// they stand, and compares these with the last ones. A new message that alters none of them costs
// no rebuild.
void ConversationSidebar::regroup() {
    const ConversationList& conversations = inputs_.viewModel.conversations();
    QList<RowKey> keys;
    keys.reserve(conversations.size());
    for (const ListedConversation& conversation : conversations) {
        keys.append(
            {conversation.id(), conversation.title(), conversation.createdAt(), conversation.updatedAt()});
    }
    // The same rows in the same places: a change inside a conversation.
    if (keys == shownKeys_ && midnightTimer_) {
        // Not reached without a timer, as on the first call and at midnight. Those go on even with
        // equal keys: two empty lists at the start, or the same rows on a new day.
        return;
    }
    shownKeys_ = std::move(keys);
    // Other conversations may match now; the sections follow once it is known.
    if (!search_->text().isEmpty()) {
        // Until the search ends, shown_ keeps the old rows. Selecting one whose conversation has
        // gone does nothing, because the handlers look it up by id.
        startSearch();
        return;
    }
    regroupShown();
}

void ConversationSidebar::regroupShown() {
    // No set at all means that no search applies and every row is shown; an empty set means that a
    // search found nothing.
    if (!matches_) {
        shown_ = shownKeys_;
    } else {
        shown_.clear();
        shown_.reserve(matches_->size());
        // Walks the keys and not the matches, because a QSet has no order: keys A, B, C with
        // matches C and A give A, C.
        for (const RowKey& key : std::as_const(shownKeys_)) {
            if (matches_->contains(key.id)) {
                shown_.append(key);
            }
        }
    }
    const ConversationDateGrouping grouping(inputs_.clock.now(), inputs_.timeZone, inputs_.locale);
    // The sections refer to rows by their index in shown_, so the two must be replaced together,
    // before rebuildList reads them.
    sections_ = grouping.groupedConversations(shown_);
    rebuildList();
    // The sections move on at local midnight even when nothing else changes.
    const double untilMidnight = grouping.nextDayStart().secondsSince(inputs_.clock.now());
    // Rounded up, plus 1 ms, so that the timer does not fire just before midnight: 2.0004 s become
    // 2001 and then 2002 ms. The lower bound of 0 covers midnight passing between the two readings
    // of the clock.
    midnightTimer_ = inputs_.clock.schedule(
        Clock::Duration(static_cast<qint64>(std::ceil(std::max(untilMidnight, 0.0) * 1000)) + 1), [this] {
            // Cleared first, or regroup would take the unchanged rows for nothing to do and leave
            // them under yesterday's labels.
            midnightTimer_.reset();
            regroup();
        });
}

void ConversationSidebar::startSearch() {
    const QString text = search_->text();
    // Raised for an empty text as well, so a search still running becomes stale and cannot put its
    // matches back after the field was cleared.
    const quint64 generation = ++*searchGeneration_;
    if (text.isEmpty()) {
        matches_.reset();
        regroupShown();
        return;
    }
    (void)runSearch(QPointer(this), text, inputs_.viewModel.conversations().snapshot(), searchGeneration_,
                    generation);
}

// Takes its arguments by value, because they live on in the coroutine's frame after startSearch
// has returned. The shared counter can outlive the sidebar, which the worker needs, and the
// QPointer tells after the wait whether the sidebar is still there.
QCoro::Task<> ConversationSidebar::runSearch(QPointer<ConversationSidebar> sidebar, QString text,
                                             QList<ListedConversation> conversations,
                                             std::shared_ptr<std::atomic<quint64>> latest,
                                             quint64 generation) {
    // On a worker over the stored bytes: nothing is decoded, and a newer search
    // stops this one between two conversations.
    QCoro::Task<QSet<QUuid>> searching =
        runOnWorker([text, conversations = std::move(conversations), latest, generation] {
            const ConversationSearch search(text);
            QSet<QUuid> ids;
            for (const ListedConversation& conversation : conversations) {
                if (latest->load() != generation) {
                    // The partial set is returned but not used: the generation only rises, so the
                    // test after the wait fails too.
                    break;
                }
                if (search.mentions(conversation)) {
                    ids.insert(conversation.id());
                }
            }
            return ids;
        });
    QSet<QUuid> found = co_await searching;
    // Tested again, since a newer search may have begun after the worker's last look at the
    // counter. The sidebar itself may also be gone by now.
    if (!sidebar || latest->load() != generation) {
        co_return;
    }
    sidebar->matches_ = std::move(found);
    sidebar->regroupShown();
}

void ConversationSidebar::rebuildList() {
    const bool isEmpty = inputs_.viewModel.conversations().isEmpty();
    // Having no conversations comes first: the empty hint then shows even while a search text is
    // set.
    const bool noMatches = !isEmpty && matches_ && shown_.isEmpty();
    list_->setVisible(!isEmpty && !noMatches);
    empty_->setVisible(isEmpty);
    noMatches_->setVisible(noMatches);
    const std::optional<Conversation>& current = inputs_.viewModel.currentConversation();
    // Recorded before setEntries, because makeEntry marks the selected row from it;
    // followSelection later compares against it.
    shownSelection_ = current ? std::optional<QUuid>(current->id) : std::nullopt;
    QList<ConversationListView::Entry> entries;
    // An upper bound: 3 sections and 40 rows reserve 43 entries, and collapsed sections use fewer.
    entries.reserve(sections_.size() + shown_.size());
    for (const ConversationSection& section : sections_) {
        entries.append({.kind = ConversationListView::Entry::Kind::header, .label = section.label});
        // The header was added already, so a collapsed section can still be opened again.
        if (collapsed_.contains(section.label)) {
            continue;
        }
        // The order comes as indexes into shown_, not as positions within the section.
        for (const qsizetype index : ConversationDateGrouping::rowOrder(shown_, section.rows)) {
            entries.append(
                {.kind = ConversationListView::Entry::Kind::row, .conversationId = shown_.at(index).id});
        }
    }
    list_->setEntries(std::move(entries));
}

// Called by the list view when an entry needs its widget, which may be long after rebuildList. The
// widget takes its state from collapsed_ and shownSelection_, so it can be dropped and made again
// without loss.
QWidget* ConversationSidebar::makeEntry(const ConversationListView::Entry& entry, QWidget* parent) {
    ThemeManager& theme = inputs_.themeManager;
    if (entry.kind == ConversationListView::Entry::Kind::header) {
        const bool collapsed = collapsed_.contains(entry.label);
        auto* header = new MessageRowButton(parent);
        header->setObjectName(QStringLiteral("SectionHeader"));
        // The visible text is upper-cased, so sectionHeader finds the header by this property,
        // which keeps the label as it is.
        header->setProperty("sectionLabel", entry.label);
        header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        header->row()->setContentsMargins(4, 3, 4, 3);
        header->row()->setSpacing(4);
        QFont font = Typography::micro();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        header->addPart(tinted(entry.label.toUpper(), font, theme, &ThemePalette::textMuted, header), 1,
                        Qt::AlignVCenter);
        auto* chevron = new MessageRowGlyph(
            collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"), 8, header);
        chevron->setBold(true);
        chevron->setColor(theme.resolve(theme.palette().textMuted()));
        header->addPart(chevron, 0, Qt::AlignVCenter);
        header->setAccessibleName(entry.label);
        connect(header, &QAbstractButton::clicked, this,
                [this, label = entry.label] { toggleSection(label); });
        return header;
    }
    const ListedConversation* listed = inputs_.viewModel.conversations().find(entry.conversationId);
    if (!listed) {
        // The conversation can have left the model since the entries were made, for example while
        // a search is pending.
        return nullptr;
    }
    auto* row =
        new ConversationRow(theme, actions_, listed->header(),
                            shownSelection_ && *shownSelection_ == entry.conversationId, true, parent);
    // The handlers keep the id rather than `listed`, since the model's list may change before a
    // click.
    const QUuid id = entry.conversationId;
    // Looked up at the time of the click: the row's copy may be older.
    const auto live = [this, id]() -> std::optional<Conversation> {
        if (const ListedConversation* conversation = inputs_.viewModel.conversations().find(id)) {
            return conversation->conversation();
        }
        return std::nullopt;
    };
    // The handler passes on a copy, so the argument stays valid while the model changes its list.
    connect(row, &ConversationRow::selectRequested, this, [this, live] {
        if (const auto c = live()) {
            inputs_.viewModel.selectConversation(*c);
        }
    });
    connect(row, &ConversationRow::duplicateRequested, this, [this, live] {
        if (const auto c = live()) {
            inputs_.viewModel.duplicateConversation(*c);
        }
    });
    connect(row, &ConversationRow::deleteRequested, this, [this, live] {
        if (const auto c = live()) {
            requestDelete(*c);
        }
    });
    connect(row, &ConversationRow::renameRequested, this, [this, live] {
        if (const auto c = live()) {
            requestRename(*c);
        }
    });
    return row;
}

// Compares ids only, so a change inside the current conversation does not rebuild the list.
void ConversationSidebar::followSelection() {
    const std::optional<Conversation>& current = inputs_.viewModel.currentConversation();
    const std::optional<QUuid> selection = current ? std::optional<QUuid>(current->id) : std::nullopt;
    if (selection != shownSelection_) {
        rebuildList();
    }
}

void ConversationSidebar::toggleSection(const QString& label) {
    // remove() tells whether the label was there, so one call both tests and expands. The state
    // belongs to the label and not to the rows, so a section stays collapsed when regrouping puts
    // other conversations under it.
    if (!collapsed_.remove(label)) {
        collapsed_.insert(label);
    }
    rebuildList();
}

// Covers the rows that have widgets now; conversations far out of view or in collapsed sections
// are absent.
QList<ConversationRow*> ConversationSidebar::rows() const {
    QList<ConversationRow*> shown;
    for (QWidget* widget : list_->builtWidgets()) {
        if (auto* row = qobject_cast<ConversationRow*>(widget)) {
            shown.append(row);
        }
    }
    return shown;
}

// Expects the label in its original case. Null can also mean that the section exists but its
// header is not built at present.
MessageRowButton* ConversationSidebar::sectionHeader(const QString& label) const {
    for (QWidget* widget : list_->builtWidgets()) {
        auto* header = qobject_cast<MessageRowButton*>(widget);
        if (header && header->property("sectionLabel").toString() == label) {
            return header;
        }
    }
    return nullptr;
}

void ConversationSidebar::followWorkingDirectory() {
    const QString folder = inputs_.viewModel.workingDirectory();
    folderName_->setText(folder.isEmpty() ? QString() : MessageRowText::lastPathComponent(folder));
    // Hidden as well as emptied, so the entry closes up around its title when there is no folder.
    folderName_->setVisible(!folder.isEmpty());
}

void ConversationSidebar::requestDelete(const Conversation& conversation) {
    // One confirmation at a time. Closing the older one counts as its Cancel, the escape button,
    // so nothing is deleted by it.
    if (deleteConfirmation_) {
        deleteConfirmation_->close();
    }
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("DeleteConversationConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    // A title that contains markup is shown literally.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Delete Conversation"));
    box->setText(QStringLiteral("Delete \"%1\"?").arg(conversation.title));
    box->setInformativeText(kDeleteMessage);
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Return alone must never delete.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The clicked button is compared because Delete is a custom button without a standard result
    // code. The conversation is copied, since the row that asked may be gone by the time of the
    // answer.
    connect(box, &QMessageBox::finished, this, [this, box, remove, conversation] {
        if (box->clickedButton() == remove) {
            inputs_.viewModel.deleteConversation(conversation);
        }
    });
    deleteConfirmation_ = box;
    // open() returns at once, so the answer comes through the signal above and the box frees
    // itself on closing.
    box->open();
}

// An older sheet is closed without applying its text, because only its Rename button submits.
void ConversationSidebar::requestRename(const Conversation& conversation) {
    if (renameSheet_) {
        renameSheet_->close();
    }
    auto* sheet = new RenameConversationSheet(inputs_.themeManager, inputs_.viewModel, conversation, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    renameSheet_ = sheet;
    sheet->open();
}

void ConversationSidebar::followBanner() {
    const std::optional<QString>& message = inputs_.viewModel.importExportMessage();
    if (!message) {
        // Reached when the wait ends and when a click dismisses the banner. Without a timer the
        // destructor finds nothing left to clear.
        bannerTimer_.reset();
        banner_->hide();
        return;
    }
    // A message that arrives while another is up replaces both text and timer: one that comes
    // after 3 s stays until 7 s.
    banner_->setText(*message);
    banner_->show();
    // Placed once the text is set, because the wrapped text decides the height.
    placeBanner();
    // Each message stands its own 4 s.
    bannerTimer_ = inputs_.clock.schedule(kBannerDuration,
                                          [this] { inputs_.viewModel.setImportExportMessage(std::nullopt); });
}

void ConversationSidebar::placeBanner() {
    constexpr int kInset = 6;
    // Leaves 6 pixels on each side, so a sidebar of 240 gives 228; one narrower than 12 gives 0
    // instead of a negative width.
    const int width = std::max(0, this->width() - 2 * kInset);
    // The width is fixed first, so that adjustSize can work out the height of the text wrapped to
    // it.
    banner_->setFixedWidth(width);
    banner_->adjustSize();
    banner_->move(kInset, kInset);
    // The banner overlaps the header, so it has to lie above its siblings.
    banner_->raise();
}

void ConversationSidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width wraps the text differently, so the height is worked out again along with it.
    placeBanner();
}

bool ConversationSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_ && event->type() == QEvent::MouseButtonRelease) {
        inputs_.viewModel.setImportExportMessage(std::nullopt);
        // The release is used up here and does not reach the label.
        return true;
    }
    if (watched == newChat_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        // The event still goes on to the button afterwards, which keeps its own handling of Enter
        // and Leave.
        newChatHovered_ = event->type() == QEvent::Enter;
        paintNewChat();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tolva

#include "moc_conversation_sidebar.cpp"
