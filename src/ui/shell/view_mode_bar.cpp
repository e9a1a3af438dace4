/*
 * Builds a row of three mutually exclusive options and a separate toggle button, and keeps both
 * the row's visibility and the checked option in step with the current conversation. A click on an
 * option goes through choose, which hands an edited copy of the conversation to the view model and
 * asks it to sync. In the other direction, currentConversationChanged runs follow, which only
 * reads the view model. The toggle button leaves the conversation alone and flips a flag in the
 * window state.
 */
#include "ui/shell/view_mode_bar.h"

#include "core/raw_enum.h"
#include "engine/chat_commands.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/shell/main_window_ui_state.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace tolva {

namespace {

using ViewMode = Conversation::ConversationViewMode;

// An entry's index doubles as its button id in picker_ and its slot in options_, so threaded is 1
// in all three. options_ has exactly three slots and must grow along with this table.
constexpr std::array<std::pair<ViewMode, const char16_t*>, 3> kOptions{{
    {ViewMode::linear, u"Linear"},
    {ViewMode::threaded, u"Threaded"},
    {ViewMode::branched, u"Branched"},
}};

} // namespace

ViewModeBar::ViewModeBar(ChatCommands& viewModel, MainWindowUIState& state, ThemeManager& theme,
                         QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme), picker_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("ViewModeBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(6);

    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("ViewModePicker"));
    segments->setAccessibleName(QStringLiteral("View"));
    segments->setMaximumWidth(kPickerMaxWidth);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // Checking one option unchecks the others, which is why follow only ever checks and never
    // clears.
    picker_->setExclusive(true);
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        auto* option = new QToolButton(segments);
        option->setText(QString::fromUtf16(kOptions[i].second));
        option->setCheckable(true);
        option->setAutoRaise(true);
        option->setFont(Typography::captionSmallMedium());
        option->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        picker_->addButton(option, static_cast<int>(i));
        segmentRow->addWidget(option);
        options_[i] = option;
    }
    row->addWidget(segments, 1);
    row->addStretch(1);

    auto* navigation = new MessageRowButton(QStringLiteral("bubble.left.and.bubble.right"),
                                            Typography::captionSmall().pixelSize(), QString(),
                                            Typography::captionSmall(), 0, this);
    navigation->setContentColor(MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this));
    navigation->setToolTip(QStringLiteral("Threads & Branches"));
    navigation->setAccessibleName(QStringLiteral("Toggle thread navigation"));
    threadNavigation_ = navigation;
    row->addWidget(navigation, 0, Qt::AlignVCenter);

    // idClicked comes from a click, not from setChecked, so the check that follow makes doesn't
    // loop back into choose.
    connect(picker_, &QButtonGroup::idClicked, this,
            [this](int id) { choose(kOptions[static_cast<std::size_t>(id)].first); });
    // The state isn't kept as a member; the lambda holds a reference to it, so it must outlive the
    // bar.
    connect(navigation, &QAbstractButton::clicked, this,
            [&state] { state.setShowThreadNavigation(!state.showThreadNavigation()); });
    connect(&viewModel_, &ChatCommands::currentConversationChanged, this, &ViewModeBar::follow);
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    // Sets the first visibility and checked option, since the signal reports only later changes.
    follow();
}

// Null for a mode that kOptions doesn't list. follow uses the result unchecked, so every mode a
// conversation can store needs an entry there.
QAbstractButton* ViewModeBar::option(ViewMode mode) const {
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (kOptions[i].first == mode) {
            return options_[i];
        }
    }
    return nullptr;
}

bool ViewModeBar::isShownFor(const std::optional<Conversation>& conversation) {
    return conversation && (!conversation->threads.isEmpty() || !conversation->branches.isEmpty());
}

void ViewModeBar::follow() {
    const std::optional<Conversation>& conversation = viewModel_.currentConversation();
    setVisible(isShownFor(conversation));
    option(conversation ? conversation->viewMode : ViewMode::linear)->setChecked(true);
}

void ViewModeBar::choose(ViewMode mode) {
    // This is a copy, so the new mode reaches the view model only through setCurrentConversation.
    if (std::optional<Conversation> conversation = viewModel_.currentConversation()) {
        conversation->viewMode = mode;
        viewModel_.setCurrentConversation(std::move(conversation));
    }
    viewModel_.syncConversation();
}

void ViewModeBar::paintEvent(QPaintEvent* /*event*/) {
    QColor fill = MessageRowStyle::resolve(theme_.palette().bgElevated(), *this);
    // Replaces whatever alpha the palette colour had, so the bar tints what lies behind it at half
    // strength.
    fill.setAlphaF(0.5F);
    QPainter(this).fillRect(rect(), fill);
}

} // namespace tolva

#include "moc_view_mode_bar.cpp"
