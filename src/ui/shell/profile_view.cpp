/*
 * Builds a two-tab sheet: a scrolling form for the stored developer profile with the chat's
 * figures below it, and a page that holds the soul editor. The constructor builds the widgets,
 * connects them, then fills the form from disk; from there the form widgets hold the edits, and
 * profile() collects them when saveProfile writes the file. The chat values are a snapshot taken
 * by ProfileSheetValues::of, so later chat activity doesn't change an open sheet. Closing the
 * sheet and opening the settings are only signalled, and whoever is connected acts on them.
 */
#include "ui/shell/profile_view.h"

#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "ui/kit/color.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/soul_editor.h"
#include "ui/settings/stored_setting_controls.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>

namespace tolva {

namespace {

constexpr int kLabelWidth = 120;
// Name of the dynamic property that marks a value label with its row's label; detailValue and
// hasDetail find rows by it, not by the visible text.
const char* const kDetailProperty = "profileDetail";

// The stored profile; the empty one when the file is missing, unreadable or
// does not decode as a whole.
DeveloperProfile readProfile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    const auto decoded = decodeDeveloperProfile(in.readAll());
    return decoded ? *decoded : DeveloperProfile{};
}

// Stacks a caption over a rounded frame that holds the control. The control arrives without a
// parent and is handed to the frame here, which then owns and deletes it; the caller keeps just a
// raw pointer for reading and writing.
QWidget* field(const QString& label, QWidget* control, ThemeManager& theme, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(
        SettingsStyle::label(label, Typography::captionSmall(), theme, SettingsStyle::explanation(), column));
    auto* frame = new RoundedPanel(theme, &ThemePalette::bgInput, &ThemePalette::borderCrisp, 6, column);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    control->setParent(frame);
    control->setFont(Typography::bodySmall());
    frameLayout->addWidget(control);
    layout->addWidget(frame);
    return column;
}

QLineEdit* lineField(const QString& placeholder, ThemeManager& theme) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setFrame(false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    SettingsStyle::tintText(*edit, theme, SettingsStyle::primaryText());
    return edit;
}

QPlainTextEdit* editorField(const QString& placeholder, ThemeManager& theme) {
    auto* edit = new QPlainTextEdit;
    edit->setPlaceholderText(placeholder);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setFixedHeight(72);
    // Tab moves on to the next field; without this a QPlainTextEdit would insert a tab character
    // and hold the keyboard focus.
    edit->setTabChangesFocus(true);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    SettingsStyle::tintText(*edit, theme, SettingsStyle::primaryText());
    return edit;
}

} // namespace

ProfileSheetValues ProfileSheetValues::of(const ChatViewModel& viewModel) {
    ProfileSheetValues values{
        .modelName = viewModel.selectedModel().displayName,
        .workingDirectory = viewModel.workingDirectory(),
        .appliedPresetName = viewModel.appliedPresetName(),
        .totalConversations = viewModel.conversations().size(),
    };
    // totalMessages starts at its default 0 and is summed over the list: three conversations with
    // 4, 0 and 7 messages give 3 conversations and 11 messages, and an empty list gives 0 and 0.
    for (const ListedConversation& conversation : viewModel.conversations()) {
        values.totalMessages += conversation.messageCount();
    }
    return values;
}

ProfileView::ProfileView(ProfileSheetValues values, ThemeManager& theme, Clock& clock, QString profilePath,
                         SoulFileChooser chooseSoulFile, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), theme_(theme), clock_(clock),
      profilePath_(std::move(profilePath)), chooseSoulFile_(std::move(chooseSoulFile)) {
    setObjectName(QStringLiteral("ProfileView"));
    setMinimumSize(780, 640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: the title, the tabs and Done.
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(16, 10, 16, 0);
    titleBar->addWidget(SettingsStyle::label(QStringLiteral("Profile"), Typography::heading3(), theme,
                                             SettingsStyle::primaryText(), this));
    titleBar->addStretch(1);
    done_ = SettingsStyle::plainButton(QStringLiteral("Done"), Typography::bodySemibold(), theme,
                                       &ThemePalette::effectiveAccent, this);
    done_->setObjectName(QStringLiteral("Done"));
    titleBar->addWidget(done_);
    column->addLayout(titleBar);
    tabBar_ = new SegmentedControl({QStringLiteral("You"), QStringLiteral("Your Agent")}, this);
    tabBar_->setObjectName(QStringLiteral("ProfileTabs"));
    tabBar_->setMaximumWidth(320);
    // Set before activated is connected below, so choosing the first segment can't run selectTab
    // while pages_ is still unset.
    tabBar_->setCurrentIndex(0);
    StoredSettingControls::followAccent(*tabBar_, theme);
    column->addSpacing(8);
    column->addWidget(tabBar_, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    pages_ = new QStackedLayout;
    // The order of these two addWidget calls matters: selectTab switches by number, 0 for the form
    // and 1 for the agent page. buildYouTab must also run before the connects below, as it creates
    // save_ and openSettings_, which hold no valid pointer until then.
    pages_->addWidget(buildYouTab());
    agentPage_ = new QWidget(this);
    auto* agentLayout = new QVBoxLayout(agentPage_);
    agentLayout->setContentsMargins(8, 0, 8, 0);
    pages_->addWidget(agentPage_);
    column->addLayout(pages_, 1);

    connect(tabBar_, &SegmentedControl::activated, this,
            [this](int index) { selectTab(index == 1 ? Tab::yourAgent : Tab::you); });
    connect(done_, &QPushButton::clicked, this, &ProfileView::closeRequested);
    connect(openSettings_, &QPushButton::clicked, this, &ProfileView::openSettingsRequested);
    connect(save_, &QPushButton::clicked, this, &ProfileView::saveProfile);
    SettingsStyle::follow(*this, theme, [this] {
        QPalette background = palette();
        background.setColor(QPalette::Window, SettingsStyle::resolve(&ThemePalette::bgDark, theme_));
        setPalette(background);
        // When the sheet is a child widget, Qt paints its Window colour only with auto-fill on, so
        // the palette change alone would not show.
        setAutoFillBackground(true);
    });

    showProfile(readProfile(profilePath_));
}

ProfileView::~ProfileView() = default;

QWidget* ProfileView::buildYouTab() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto* about =
        new SettingsCard(QStringLiteral("About you"), QStringLiteral("person.fill"), theme_, 12, page);
    name_ = lineField(QStringLiteral("How Tolva should address you"), theme_);
    role_ = lineField(QStringLiteral("e.g. iOS developer, full-stack, founder"), theme_);
    about->content().addWidget(field(QStringLiteral("Name"), name_, theme_, about));
    about->content().addWidget(field(QStringLiteral("Role"), role_, theme_, about));
    column->addWidget(about);

    auto* work =
        new SettingsCard(QStringLiteral("How you work"), QStringLiteral("hammer.fill"), theme_, 12, page);
    stack_ = lineField(QStringLiteral("e.g. Swift/SwiftUI, Next.js, Python"), theme_);
    codingStyle_ = editorField(QStringLiteral("e.g. small functions, no force unwraps, tests first"), theme_);
    conventions_ = editorField(QStringLiteral("Team or project rules Tolva should respect"), theme_);
    work->content().addWidget(field(QStringLiteral("Preferred stack"), stack_, theme_, work));
    work->content().addWidget(field(QStringLiteral("Coding style"), codingStyle_, theme_, work));
    work->content().addWidget(field(QStringLiteral("Conventions"), conventions_, theme_, work));
    column->addWidget(work);

    auto* saveRow = new QHBoxLayout;
    saveRow->setSpacing(10);
    save_ = SettingsStyle::prominentButton(QStringLiteral("Save Profile"), Typography::bodySmallSemibold(),
                                           theme_, page);
    saveRow->addWidget(save_);
    // One container for both icons and the text, so saveProfile and the hide timers show or hide
    // the whole mark with a single call. It starts hidden since nothing has been saved yet.
    mark_ = new QWidget(page);
    auto* markRow = new QHBoxLayout(mark_);
    markRow->setContentsMargins(0, 0, 0, 0);
    markRow->setSpacing(4);
    savedIcon_ = new SymbolView(
        QStringLiteral("checkmark.circle.fill"), 12, theme_,
        [](const ThemePalette&) { return Color::accentGreen(); }, mark_);
    failedIcon_ = new SymbolView(
        QStringLiteral("exclamationmark.triangle.fill"), 12, theme_,
        [](const ThemePalette&) { return Color::accentOrange(); }, mark_);
    markRow->addWidget(savedIcon_);
    markRow->addWidget(failedIcon_);
    markText_ = SettingsStyle::label(kSavedText, Typography::captionSmall(), theme_,
                                     &ThemePalette::textSecondary, mark_);
    markRow->addWidget(markText_);
    mark_->hide();
    saveRow->addWidget(mark_);
    saveRow->addStretch(1);
    saveRow->addWidget(SettingsStyle::label(QStringLiteral("Included in Tolva's system prompt."),
                                            Typography::captionSmall(), theme_, &ThemePalette::textMuted,
                                            page));
    column->addLayout(saveRow);

    auto* usage = new SettingsCard(QStringLiteral("Usage & workspace"), QStringLiteral("chart.bar.fill"),
                                   theme_, 12, page);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(32);
    // Builds one number over its caption and returns the number's label for the accessor.
    // QString::number adds no group separators, so 12345 is shown as 12345.
    const auto figure = [this, usage, figures](qsizetype value, const QString& label) {
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        QLabel* number = SettingsStyle::label(QString::number(value), Typography::displayMedium(), theme_,
                                              SettingsStyle::primaryText(), usage);
        block->addWidget(number);
        block->addWidget(SettingsStyle::label(label, Typography::captionSmall(), theme_,
                                              SettingsStyle::explanation(), usage));
        figures->addLayout(block);
        return number;
    };
    conversations_ = figure(values_.totalConversations, QStringLiteral("Conversations"));
    messages_ = figure(values_.totalMessages, QStringLiteral("Messages"));
    figures->addStretch(1);
    usage->content().addLayout(figures);

    details_ = new QWidget(usage);
    auto* detailColumn = new QVBoxLayout(details_);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(6);
    // Adds a name and value row under details_, the parent that the lookups search. Names have a
    // fixed width so the values line up in one column.
    const auto detail = [this, detailColumn](const QString& label, const QString& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel* name = SettingsStyle::label(label, Typography::captionSmall(), theme_,
                                            SettingsStyle::explanation(), details_);
        name->setFixedWidth(kLabelWidth);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(name, 0, Qt::AlignTop);
        QLabel* shown = SettingsStyle::label(value, Typography::captionSmall(), theme_,
                                             SettingsStyle::primaryText(), details_, true);
        // Only the value label carries the property; the name label beside it has none and so
        // doesn't match a lookup for a non-empty label.
        shown->setProperty(kDetailProperty, label);
        // Two lines at most; a longer value is cut at the end.
        shown->setMaximumHeight(2 * shown->fontMetrics().lineSpacing());
        shown->setWordWrap(true);
        row->addWidget(shown, 1, Qt::AlignTop);
        detailColumn->addLayout(row);
    };
    detail(QStringLiteral("Model"), values_.modelName);
    detail(QStringLiteral("Working directory"),
           values_.workingDirectory.isEmpty() ? QStringLiteral("Not set") : values_.workingDirectory);
    // Both a missing preset and an empty name leave the row out, so hasDetail("Preset") can be
    // false, while the Working directory row exists even when no directory is set.
    if (values_.appliedPresetName && !values_.appliedPresetName->isEmpty()) {
        detail(QStringLiteral("Preset"), *values_.appliedPresetName);
    }
    usage->content().addWidget(details_);
    openSettings_ =
        SettingsStyle::plainButton(QStringLiteral("Open Settings"), Typography::captionSmallSemibold(),
                                   theme_, &ThemePalette::effectiveAccent, usage);
    openSettings_->setObjectName(QStringLiteral("OpenSettings"));
    usage->content().addWidget(openSettings_, 0, Qt::AlignLeft);
    column->addWidget(usage);
    column->addStretch(1);

    scroll->setWidget(page);
    return scroll;
}

// Linear search over the labels under details_. The label must belong to a row that was built; ask
// hasDetail first for Preset, which is optional. In builds where the assertion is compiled out, an
// unknown label yields the save mark's text label, merely so that a valid reference is returned.
QLabel& ProfileView::detailValue(const QString& label) const {
    for (QLabel* shown : details_->findChildren<QLabel*>()) {
        if (shown->property(kDetailProperty).toString() == label) {
            return *shown;
        }
    }
    Q_ASSERT_X(false, "ProfileView::detailValue", "no such row");
    return *markText_;
}

bool ProfileView::hasDetail(const QString& label) const {
    const QList<QLabel*> shown = details_->findChildren<QLabel*>();
    return std::any_of(shown.begin(), shown.end(), [&label](const QLabel* row) {
        return row->property(kDetailProperty).toString() == label;
    });
}

void ProfileView::showProfile(const DeveloperProfile& profile) {
    name_->setText(profile.name);
    role_->setText(profile.role);
    stack_->setText(profile.preferredStack);
    codingStyle_->setPlainText(profile.codingStyle);
    conventions_->setPlainText(profile.conventions);
}

// The reverse of showProfile, field for field. A field left out here would be saved with its
// default value even if showProfile had displayed it, so the two need to change together. Text is
// taken as typed, without trimming.
DeveloperProfile ProfileView::profile() const {
    return DeveloperProfile{
        .name = name_->text(),
        .role = role_->text(),
        .preferredStack = stack_->text(),
        .codingStyle = codingStyle_->toPlainText(),
        .conventions = conventions_->toPlainText(),
    };
}

// Serves both clicks on the tab bar and direct calls, which is why it sets the bar's index itself.
// Choosing Your Agent again while it is open keeps the current editor, because soul_ is still set;
// going to You and back makes a new one.
void ProfileView::selectTab(Tab tab) {
    tab_ = tab;
    tabBar_->setCurrentIndex(tab == Tab::yourAgent ? 1 : 0);
    if (tab == Tab::yourAgent) {
        if (!soul_) {
            soul_ = new SoulSettingsView(theme_, values_.workingDirectory, chooseSoulFile_, agentPage_);
            agentPage_->layout()->addWidget(soul_);
        }
        pages_->setCurrentIndex(1);
        // A child created under a parent that is already visible starts hidden, so it is shown
        // explicitly.
        soul_->show();
        return;
    }
    // The editor starts afresh the next time its tab is chosen.
    delete soul_.data();
    // soul_ is a QPointer, so the delete above has already reset it to null; with no editor open,
    // that delete did nothing.
    pages_->setCurrentIndex(0);
}

void ProfileView::saveProfile() {
    const auto saved = profile().save(profilePath_);
    const bool ok = saved.has_value();
    markText_->setText(ok ? kSavedText : kSaveFailedText);
    savedIcon_->setVisible(ok);
    failedIcon_->setVisible(!ok);
    mark_->show();
    if (!ok) {
        // A failure stays until the next save says otherwise.
        return;
    }
    // Each press hides the mark 2 s after itself; the timers die with the sheet.
    hideTimers_.push_back(clock_.schedule(kSavedMarkDuration, [this] {
        // The text is tested because a timer from an earlier success may still be pending: saved
        // at 0 s, failed at 1 s, the timer at 2 s finds "Save failed" and leaves it up.
        if (markText_->text() == kSavedText) {
            mark_->hide();
        }
    }));
    // Drops the timers that have already fired, so the list doesn't grow with each save; pending
    // ones stay, as they still have to hide the mark.
    std::erase_if(hideTimers_, [](const std::unique_ptr<ClockTimer>& timer) { return !timer->isPending(); });
}

} // namespace tolva

#include "moc_profile_view.cpp"
