#include "ui/sidebar/conversation_sidebar.h"

#include "engine/chat_view_model.h"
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
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tolva {

namespace {

constexpr double kBrandPadding = 14;
constexpr double kNewChatPadding = 10;

// A widget that fills itself with a palette token.
class Filled final : public QWidget {
public:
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

QLabel* tinted(const QString& text, const QFont& font, ThemeManager& theme, ThemeColor (ThemePalette::*token)() const,
               QWidget* parent) {
    QLabel* label = MessageRowStyle::label(text, font, parent);
    followTheme(theme, label,
                [label, &theme, token] { MessageRowStyle::setForeground(*label, theme.resolve((theme.palette().*token)())); });
    return label;
}

int scaled(double points, AppDensity density) {
    return static_cast<int>(std::lround(points * spacingScale(density)));
}

// An entry of the bottom bar: symbol, title (and an optional line under it),
// and a chevron.
MessageRowButton* bottomEntry(ThemeManager& theme, const QString& symbol, const QString& title, QLabel** detail,
                              QWidget* parent) {
    auto* button = new MessageRowButton(parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->row()->setContentsMargins(16, 12, 16, 12);
    button->row()->setSpacing(10);
    auto* glyph = new MessageRowGlyph(symbol, Typography::bodySmall().pixelSize(), button);
    followTheme(theme, glyph, [glyph, &theme] { glyph->setColor(theme.resolve(theme.palette().textMuted())); });
    button->addPart(glyph, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(button);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(tinted(title, Typography::bodySmallMedium(), theme, &ThemePalette::textSecondary, texts));
    if (detail) {
        *detail = tinted(QString(), Typography::micro(), theme, &ThemePalette::textMuted, texts);
        (*detail)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(*detail);
    }
    button->addPart(texts, 1, Qt::AlignVCenter);
    auto* chevron = new MessageRowGlyph(QStringLiteral("chevron.right"), Typography::micro().pixelSize(), button);
    followTheme(theme, chevron, [chevron, &theme] { chevron->setColor(theme.resolve(theme.palette().textMuted())); });
    button->addPart(chevron, 0, Qt::AlignVCenter);
    button->setAccessibleName(title);
    return button;
}

} // namespace

ConversationSidebar::ConversationSidebar(ConversationSidebarInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), actions_(inputs_.viewModel, inputs_.rowServices) {
    setObjectName(QStringLiteral("ConversationSidebar"));
    setAutoFillBackground(true);
    followTheme(inputs_.themeManager, this, [this] {
        QPalette background = palette();
        background.setColor(QPalette::Window, inputs_.themeManager.resolve(inputs_.themeManager.palette().bgSidebar()));
        setPalette(background);
    });
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeHeader());

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    listPage_ = new QWidget;
    listPage_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listPage_);
    list_->setContentsMargins(8, 4, 8, 4);
    list_->setSpacing(2);
    scroll->setWidget(listPage_);
    scroll_ = scroll;
    stack->addWidget(scroll, 1);

    empty_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 32, 0, 0);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(tinted(kEmptyTitle, Typography::bodySmall(), inputs_.themeManager, &ThemePalette::textMuted, empty_),
                           0, Qt::AlignHCenter);
    emptyColumn->addWidget(tinted(kNewChatHint, Typography::micro(), inputs_.themeManager, &ThemePalette::textMuted, empty_),
                           0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    stack->addWidget(empty_, 1);

    stack->addWidget(makeBottomBar());

    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("ImportExportBanner"));
    banner_->setTextFormat(Qt::PlainText);
    banner_->setWordWrap(true);
    banner_->setFont(Typography::captionSmall());
    banner_->setMargin(6);
    banner_->setAutoFillBackground(true);
    banner_->setCursor(Qt::PointingHandCursor);
    banner_->installEventFilter(this);
    followTheme(inputs_.themeManager, banner_, [this] {
        const ThemeManager& theme = inputs_.themeManager;
        QPalette colours = banner_->palette();
        colours.setColor(QPalette::Window, theme.resolve(theme.palette().bgCard()));
        colours.setColor(QPalette::WindowText, theme.resolve(theme.palette().textPrimary()));
        banner_->setPalette(colours);
    });
    banner_->hide();

    ChatViewModel& model = inputs_.viewModel;
    connect(&model, &ChatViewModel::conversationsChanged, this, &ConversationSidebar::regroup);
    connect(&model, &ChatViewModel::currentConversationChanged, this, &ConversationSidebar::followSelection);
    connect(&model, &ChatViewModel::workingDirectoryChanged, this, &ConversationSidebar::followWorkingDirectory);
    connect(&model, &ChatViewModel::importExportMessageChanged, this, &ConversationSidebar::followBanner);
    connect(&inputs_.themeManager, &ThemeManager::densityChanged, this, &ConversationSidebar::applyDensity);
    regroup();
    followWorkingDirectory();
    followBanner();
    applyDensity();
}

ConversationSidebar::~ConversationSidebar() {
    // A banner still up is cleared with the sidebar, as when its wait ends.
    if (bannerTimer_ && bannerTimer_->isPending()) {
        inputs_.viewModel.setImportExportMessage(std::nullopt);
    }
}

QWidget* ConversationSidebar::makeHeader() {
    ThemeManager& theme = inputs_.themeManager;
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    brand_ = new QWidget(header);
    auto* brandRow = new QHBoxLayout(brand_);
    brandRow->setSpacing(10);
    brandRow->addWidget(new FrownyFaceLogo(theme, 28, LogoOptions{}, brand_), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(tinted(QStringLiteral("Tolva"), Typography::sidebarTitle(), theme, &ThemePalette::textPrimary, brand_));
    names->addWidget(tinted(QStringLiteral("AI Coding Agent"), Typography::micro(), theme, &ThemePalette::textMuted, brand_));
    brandRow->addLayout(names);
    brandRow->addStretch(1);
    column->addWidget(brand_);
    column->addWidget(rule(theme, &ThemePalette::borderCrisp, header));

    newChatRow_ = new QWidget(header);
    auto* newChatLayout = new QVBoxLayout(newChatRow_);
    newChat_ = new MessageRowButton(QStringLiteral("square.and.pencil"), Typography::bodyMedium().pixelSize(),
                                    QStringLiteral("New chat"), Typography::bodySmallSemibold(), 6, newChatRow_);
    newChat_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    newChat_->row()->setContentsMargins(10, 6, 10, 6);
    newChat_->row()->insertStretch(0, 1);
    newChat_->row()->addStretch(1);
    newChat_->setToolTip(QStringLiteral("New Chat (Ctrl+N)"));
    newChat_->setAccessibleName(QStringLiteral("New chat"));
    newChat_->setAttribute(Qt::WA_Hover);
    followTheme(theme, newChat_, [this] { paintNewChat(); });
    newChat_->installEventFilter(this);
    newChatLayout->addWidget(newChat_);
    column->addWidget(newChatRow_);
    column->addWidget(rule(theme, &ThemePalette::borderSubtle, header));
    connect(newChat_, &QAbstractButton::clicked, this, [this] { inputs_.viewModel.createNewConversation(); });
    return header;
}

QWidget* ConversationSidebar::makeBottomBar() {
    ThemeManager& theme = inputs_.themeManager;
    auto* bar = new QWidget(this);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(rule(theme, &ThemePalette::borderCrisp, bar));
    openFolder_ = bottomEntry(theme, QStringLiteral("folder.badge.plus"), QStringLiteral("Open folder"), &folderName_, bar);
    openFolder_->setToolTip(QStringLiteral("Select project folder to work in"));
    profile_ = bottomEntry(theme, QStringLiteral("person.crop.circle"), QStringLiteral("Profile"), nullptr, bar);
    profile_->setToolTip(QStringLiteral("Open Profile"));
    column->addWidget(openFolder_);
    column->addWidget(profile_);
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

void ConversationSidebar::paintNewChat() {
    const ThemeManager& theme = inputs_.themeManager;
    const ThemePalette palette = theme.palette();
    const QColor accent = theme.resolve(palette.effectiveAccent());
    newChat_->setContentColor(accent);
    QColor fill = theme.resolve(palette.bgInput());
    QColor stroke = theme.resolve(palette.borderCrisp());
    if (newChatHovered_) {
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

void ConversationSidebar::regroup() {
    const QList<Conversation>& conversations = inputs_.viewModel.conversations();
    QList<RowKey> keys;
    keys.reserve(conversations.size());
    for (const Conversation& conversation : conversations) {
        keys.append({conversation.id, conversation.title, conversation.createdAt, conversation.updatedAt});
    }
    // The same rows in the same places: a change inside a conversation.
    if (keys == shownKeys_ && midnightTimer_) {
        return;
    }
    shownKeys_ = std::move(keys);
    const ConversationDateGrouping grouping(inputs_.clock.now(), inputs_.timeZone, inputs_.locale);
    sections_ = grouping.groupedConversations(conversations);
    rebuildList();
    // The sections move on at local midnight even when nothing else changes.
    const double untilMidnight = grouping.nextDayStart().secondsSince(inputs_.clock.now());
    midnightTimer_ = inputs_.clock.schedule(Clock::Duration(static_cast<qint64>(std::ceil(std::max(untilMidnight, 0.0) * 1000)) + 1),
                                            [this] {
                                                midnightTimer_.reset();
                                                regroup();
                                            });
}

void ConversationSidebar::rebuildList() {
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
            widget->hide();
        }
        delete item;
    }
    const QList<Conversation>& conversations = inputs_.viewModel.conversations();
    const bool isEmpty = conversations.isEmpty();
    scroll_->setVisible(!isEmpty);
    empty_->setVisible(isEmpty);
    ThemeManager& theme = inputs_.themeManager;
    const std::optional<Conversation>& current = inputs_.viewModel.currentConversation();
    shownSelection_ = current ? std::optional<QUuid>(current->id) : std::nullopt;
    for (const ConversationSection& section : sections_) {
        const bool collapsed = collapsed_.contains(section.label);
        auto* header = new MessageRowButton(listPage_);
        header->setObjectName(QStringLiteral("SectionHeader"));
        header->setProperty("sectionLabel", section.label);
        header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        header->row()->setContentsMargins(4, 3, 4, 3);
        header->row()->setSpacing(4);
        QFont font = Typography::micro();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        header->addPart(tinted(section.label.toUpper(), font, theme, &ThemePalette::textMuted, header), 1, Qt::AlignVCenter);
        auto* chevron = new MessageRowGlyph(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"), 8,
                                            header);
        chevron->setBold(true);
        chevron->setColor(theme.resolve(theme.palette().textMuted()));
        header->addPart(chevron, 0, Qt::AlignVCenter);
        header->setAccessibleName(section.label);
        connect(header, &QAbstractButton::clicked, this, [this, label = section.label] { toggleSection(label); });
        list_->addWidget(header);
        if (collapsed) {
            continue;
        }
        for (const qsizetype index : ConversationDateGrouping::rowOrder(conversations, section.rows)) {
            const Conversation& conversation = conversations.at(index);
            auto* row = new ConversationRow(theme, actions_, conversation,
                                            shownSelection_ && *shownSelection_ == conversation.id, true, listPage_);
            const QUuid id = conversation.id;
            // Looked up at the time of the click: the row's copy may be older.
            const auto live = [this, id]() -> std::optional<Conversation> {
                for (const Conversation& c : inputs_.viewModel.conversations()) {
                    if (c.id == id) {
                        return c;
                    }
                }
                return std::nullopt;
            };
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
            list_->addWidget(row);
        }
    }
    list_->addStretch(1);
}

void ConversationSidebar::followSelection() {
    const std::optional<Conversation>& current = inputs_.viewModel.currentConversation();
    const std::optional<QUuid> selection = current ? std::optional<QUuid>(current->id) : std::nullopt;
    if (selection != shownSelection_) {
        rebuildList();
    }
}

void ConversationSidebar::toggleSection(const QString& label) {
    if (!collapsed_.remove(label)) {
        collapsed_.insert(label);
    }
    rebuildList();
}

QList<ConversationRow*> ConversationSidebar::rows() const {
    QList<ConversationRow*> shown;
    for (int i = 0; i < list_->count(); ++i) {
        if (auto* row = qobject_cast<ConversationRow*>(list_->itemAt(i)->widget())) {
            shown.append(row);
        }
    }
    return shown;
}

MessageRowButton* ConversationSidebar::sectionHeader(const QString& label) const {
    for (int i = 0; i < list_->count(); ++i) {
        auto* header = qobject_cast<MessageRowButton*>(list_->itemAt(i)->widget());
        if (header && header->property("sectionLabel").toString() == label) {
            return header;
        }
    }
    return nullptr;
}

void ConversationSidebar::followWorkingDirectory() {
    const QString folder = inputs_.viewModel.workingDirectory();
    folderName_->setText(folder.isEmpty() ? QString() : MessageRowText::lastPathComponent(folder));
    folderName_->setVisible(!folder.isEmpty());
}

void ConversationSidebar::requestDelete(const Conversation& conversation) {
    if (deleteConfirmation_) {
        deleteConfirmation_->close();
    }
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("DeleteConversationConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Delete Conversation"));
    box->setText(QStringLiteral("Delete \"%1\"?").arg(conversation.title));
    box->setInformativeText(kDeleteMessage);
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Return alone must never delete.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove, conversation] {
        if (box->clickedButton() == remove) {
            inputs_.viewModel.deleteConversation(conversation);
        }
    });
    deleteConfirmation_ = box;
    box->open();
}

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
        bannerTimer_.reset();
        banner_->hide();
        return;
    }
    banner_->setText(*message);
    banner_->show();
    placeBanner();
    // Each message stands its own 4 s.
    bannerTimer_ = inputs_.clock.schedule(kBannerDuration, [this] { inputs_.viewModel.setImportExportMessage(std::nullopt); });
}

void ConversationSidebar::placeBanner() {
    constexpr int kInset = 6;
    const int width = std::max(0, this->width() - 2 * kInset);
    banner_->setFixedWidth(width);
    banner_->adjustSize();
    banner_->move(kInset, kInset);
    banner_->raise();
}

void ConversationSidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBanner();
}

bool ConversationSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_ && event->type() == QEvent::MouseButtonRelease) {
        inputs_.viewModel.setImportExportMessage(std::nullopt);
        return true;
    }
    if (watched == newChat_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        newChatHovered_ = event->type() == QEvent::Enter;
        paintNewChat();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tolva
