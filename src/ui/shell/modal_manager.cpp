#include "ui/shell/modal_manager.h"

#include "engine/chat_view_model.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/placeholder_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr QSize kProfileSheetSize{420, 360};

} // namespace

ProfileSheetValues ProfileSheetValues::of(const ChatViewModel& viewModel) {
    ProfileSheetValues values{
        .modelName = viewModel.selectedModel().displayName,
        .workingDirectory = viewModel.workingDirectory(),
        .appliedPresetName = viewModel.appliedPresetName(),
        .totalConversations = viewModel.conversations().size(),
    };
    for (const Conversation& conversation : viewModel.conversations()) {
        values.totalMessages += conversation.messages.size();
    }
    return values;
}

ProfileSheetPlaceholder::ProfileSheetPlaceholder(ChatViewModel& viewModel, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
    setObjectName(QStringLiteral("ProfileView"));
    auto* column = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setFont(Typography::body());
    summary_->setWordWrap(true);
    column->addWidget(summary_, 1);
    auto* buttons = new QHBoxLayout();
    auto* settings = new QPushButton(QStringLiteral("Settings"), this);
    settings->setObjectName(QStringLiteral("OpenSettings"));
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("Done"));
    buttons->addStretch(1);
    buttons->addWidget(settings);
    buttons->addWidget(done);
    column->addLayout(buttons);
    connect(settings, &QPushButton::clicked, this, &ProfileSheetPlaceholder::openSettingsRequested);
    connect(done, &QPushButton::clicked, this, &ProfileSheetPlaceholder::closeRequested);
    // The sheet follows the chat while it is open.
    connect(&viewModel_, &ChatViewModel::conversationsChanged, this, &ProfileSheetPlaceholder::follow);
    connect(&viewModel_, &ChatViewModel::workingDirectoryChanged, this, &ProfileSheetPlaceholder::follow);
    connect(&viewModel_, &ChatViewModel::selectedModelChanged, this, &ProfileSheetPlaceholder::follow);
    connect(&viewModel_, &ChatViewModel::appliedPresetNameChanged, this, &ProfileSheetPlaceholder::follow);
    Q_UNUSED(theme);
    follow();
}

void ProfileSheetPlaceholder::follow() {
    values_ = ProfileSheetValues::of(viewModel_);
    summary_->setText(QStringLiteral("Model: %1\nFolder: %2\nPreset: %3\n%4 conversations, %5 messages")
                          .arg(values_.modelName, values_.workingDirectory,
                               values_.appliedPresetName.value_or(QStringLiteral("None")))
                          .arg(values_.totalConversations)
                          .arg(values_.totalMessages));
}

ModalManagerView::ModalManagerView(QWidget& window, MainWindowUIState& state, ChatViewModel& viewModel,
                                   ThemeManager& theme, Clock& clock, SheetFactory makeThreadNavigation)
    : QObject(&window), window_(window), state_(state), viewModel_(viewModel), theme_(theme), clock_(clock),
      makeThreadNavigation_(std::move(makeThreadNavigation)) {
    if (!makeThreadNavigation_) {
        makeThreadNavigation_ = [this](QWidget* parent) -> QWidget* {
            return new PlaceholderView(QStringLiteral("ThreadNavigationView"), theme_, &ThemePalette::bgCard,
                                       parent);
        };
    }
    connect(&state_, &MainWindowUIState::showProfileChanged, this, &ModalManagerView::followProfile);
    connect(&state_, &MainWindowUIState::showThreadNavigationChanged, this,
            &ModalManagerView::followThreadNavigation);
}

ModalManagerView::~ModalManagerView() = default;

QDialog* ModalManagerView::makeSheet(const QString& name, QWidget* content, std::function<void()> ended) {
    auto* sheet = new QDialog(&window_);
    sheet->setObjectName(name);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    content->setParent(sheet);
    column->addWidget(content);
    connect(sheet, &QDialog::finished, this, [this, ended = std::move(ended)] {
        ended();
        state_.restoreFocus();
    });
    return sheet;
}

void ModalManagerView::followProfile(bool shown) {
    if (!shown) {
        if (profileSheet_) {
            profileSheet_->close();
        }
        return;
    }
    if (profileSheet_) {
        return;
    }
    auto* content = new ProfileSheetPlaceholder(viewModel_, theme_);
    QDialog* sheet = makeSheet(QStringLiteral("ProfileSheet"), content, [this] { state_.setShowProfile(false); });
    sheet->resize(kProfileSheetSize);
    connect(content, &ProfileSheetPlaceholder::openSettingsRequested, this,
            &ModalManagerView::openSettingsFromProfile);
    connect(content, &ProfileSheetPlaceholder::closeRequested, sheet, &QDialog::reject);
    profileSheet_ = sheet;
    sheet->open();
}

void ModalManagerView::followThreadNavigation(bool shown) {
    if (!shown) {
        if (threadNavigationSheet_) {
            threadNavigationSheet_->close();
        }
        return;
    }
    if (threadNavigationSheet_) {
        return;
    }
    QDialog* sheet = makeSheet(QStringLiteral("ThreadNavigationSheet"), makeThreadNavigation_(nullptr),
                               [this] { state_.setShowThreadNavigation(false); });
    sheet->setMinimumSize(kThreadNavigationMinimumSize);
    threadNavigationSheet_ = sheet;
    sheet->open();
}

void ModalManagerView::openSettingsFromProfile() {
    state_.setShowProfile(false);
    settingsRequest_ = clock_.schedule(kSettingsDelay, [this] { state_.setShowSettings(true); });
}

} // namespace tolva
