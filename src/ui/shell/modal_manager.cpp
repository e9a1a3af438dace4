/*
 * Opens and closes the window's two sheets in step with flags in the window state. A flag turning
 * true builds a sheet, and one turning false closes it. Closing the sheet in another way clears
 * the flag, so the two agree from either side. makeSheet() holds what both sheets share, including
 * the return of focus when one ends.
 */
#include "ui/shell/modal_manager.h"

#include "engine/chat_view_model.h"
#include "ui/chat/thread_navigation_view.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/shell/main_window_ui_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr QSize kProfileSheetSize{780, 640};

} // namespace

ModalManagerView::ModalManagerView(QWidget& window, MainWindowUIState& state, ChatViewModel& viewModel,
                                   ThemeManager& theme, Clock& clock, SheetFactory makeThreadNavigation)
    : QObject(&window), window_(window), state_(state), viewModel_(viewModel), theme_(theme), clock_(clock),
      makeThreadNavigation_(std::move(makeThreadNavigation)) {
    // The default factory reads the members when it is called, not here, and captures this, so it
    // must not be used after this object is gone.
    if (!makeThreadNavigation_) {
        makeThreadNavigation_ = [this](QWidget* parent) -> QWidget* {
            return new ThreadNavigationView(viewModel_, theme_, clock_, parent);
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
    // finished comes however the dialog ends. If the flag started the closing, it is already false
    // and ended() changes nothing; if the user did, ended() clears it. This object is the context,
    // so a sheet that outlives it calls nothing.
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
    // Built anew for each opening, so a path or file chooser set while a sheet is open counts from
    // the next one.
    auto* content =
        new ProfileView(ProfileSheetValues::of(viewModel_), theme_, clock_, profilePath_, chooseSoulFile_);
    QDialog* sheet =
        makeSheet(QStringLiteral("ProfileSheet"), content, [this] { state_.setShowProfile(false); });
    sheet->resize(kProfileSheetSize);
    connect(content, &ProfileView::openSettingsRequested, this, &ModalManagerView::openSettingsFromProfile);
    connect(content, &ProfileView::closeRequested, sheet, &QDialog::reject);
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
    // The content is made without a parent because makeSheet() gives it to the dialog, which then
    // owns it.
    QDialog* sheet = makeSheet(QStringLiteral("ThreadNavigationSheet"), makeThreadNavigation_(nullptr),
                               [this] { state_.setShowThreadNavigation(false); });
    sheet->setMinimumSize(kThreadNavigationMinimumSize);
    threadNavigationSheet_ = sheet;
    sheet->open();
}

void ModalManagerView::openSettingsFromProfile() {
    // Clearing the flag closes the sheet, which asks for focus 150 ms later. Settings is asked for
    // at 300 ms, after that request has run, so the message field does not take focus back from
    // it. A second call replaces the pending request.
    state_.setShowProfile(false);
    settingsRequest_ = clock_.schedule(kSettingsDelay, [this] { state_.setShowSettings(true); });
}

} // namespace tolva

#include "moc_modal_manager.cpp"
