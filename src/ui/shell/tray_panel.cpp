/*
 * Draws a narrow panel over the chat's view model: header, agent status, quick actions, recent
 * activity, suggestions and footer. It keeps no copy of what it shows; refresh() throws the
 * sections away and builds them again from the model, whenever one of the connected signals fires
 * and whenever the panel is shown. Each add method appends to column_ and parents its widgets to
 * content_, which is how the next refresh finds them. Apart from openFullApp(), clicks go out
 * through the bus, the view model or the quit function of the inputs.
 */
#include "ui/shell/tray_panel.h"

#include "engine/chat_view_model.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/typography.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/event_bus.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>
#include <initializer_list>

namespace tolva {

namespace {

// Read from the palette at each call and not kept as a constant, so the next refresh draws with
// the colours then in force.
QColor secondary() {
    return QApplication::palette().color(QPalette::PlaceholderText);
}
QColor primary() {
    return QApplication::palette().color(QPalette::WindowText);
}
QColor accent() {
    return QApplication::palette().color(QPalette::Highlight);
}
const QColor kGreen(0x34, 0xc7, 0x59);
const QColor kOrange(0xff, 0x95, 0x00);
const QColor kRed(0xff, 0x3b, 0x30);

// Plain text is forced because tool, model and folder names are shown through here: a name such as
// "<b>x</b>" appears as written instead of being taken as markup.
QLabel* text(const QString& content, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = MessageRowStyle::label(content, font, parent);
    label->setTextFormat(Qt::PlainText);
    MessageRowStyle::setForeground(*label, color);
    return label;
}

// QFont::pixelSize() is -1 when the font was sized in points; the point size then serves as the
// glyph size.
MessageRowGlyph* icon(const QString& symbol, const QFont& font, const QColor& color, QWidget* parent) {
    auto* glyph =
        new MessageRowGlyph(symbol, font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(), parent);
    glyph->setColor(color);
    return glyph;
}

QHBoxLayout* row(QVBoxLayout* column, int spacing, QMargins margins) {
    auto* line = new QHBoxLayout;
    line->setSpacing(spacing);
    line->setContentsMargins(margins);
    column->addLayout(line);
    return line;
}

// A whole-row button: icon, title and an optional key hint that binds nothing.
MessageRowButton* menuButton(const QString& title, const QString& symbol, const QString& shortcut,
                             QWidget* parent) {
    auto* button = new MessageRowButton(symbol, Typography::caption().pixelSize(), title,
                                        Typography::caption(), 6, parent);
    button->setObjectName(title);
    button->row()->setContentsMargins(12, 4, 12, 4);
    button->setCursor(Qt::PointingHandCursor);
    button->setContentColor(primary());
    // An empty hint adds neither stretch nor label, so the row ends after the title; otherwise the
    // stretch pushes the hint to the right edge.
    if (!shortcut.isEmpty()) {
        button->row()->addStretch(1);
        button->addPart(text(shortcut, Typography::captionSmall(), secondary(), button));
    }
    return button;
}

} // namespace

TrayPanel::TrayPanel(TrayPanelInputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("TrayPanel"));
    setFixedWidth(kWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Makes the panel follow the size hint of its contents, so it grows or shrinks when a refresh
    // changes the number of rows, while the width stays at kWidth.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    content_ = new QWidget(this);
    content_->setFixedWidth(kWidth);
    outer->addWidget(content_);
    ChatViewModel& model = inputs_.viewModel;
    // These signals share one signature without arguments, so a loop can connect them. The
    // activity store and the model service are separate senders and are connected below.
    for (const auto signal : std::initializer_list<void (ChatViewModel::*)()>{
             &ChatViewModel::isLoadingChanged, &ChatViewModel::workingDirectoryChanged,
             &ChatViewModel::currentAgentStepChanged, &ChatViewModel::currentAgentStepMaxChanged}) {
        connect(&model, signal, this, &TrayPanel::refresh);
    }
    connect(model.activityStore(), &ActivityStore::entriesChanged, this, &TrayPanel::refresh);
    connect(model.aiService(), &MultiProviderAIService::currentModelChanged, this, &TrayPanel::refresh);
    refresh();
}

// Rounds down to a whole number of the largest fitting unit: 59 seconds give "now", 3599 give
// "59m", 7300 give "2h" and 200000 give "2d". A date later than now yields negative seconds and so
// "now" as well.
QString TrayPanel::formatRelativeTime(Date date, Date now) {
    const double seconds = now.secondsSince(date);
    if (seconds < 60) {
        return QStringLiteral("now");
    }
    const auto whole = [seconds](double unit) {
        return QString::number(static_cast<qint64>(std::floor(seconds / unit)));
    };
    if (seconds < 3600) {
        return whole(60) + u'm';
    }
    if (seconds < 86400) {
        return whole(3600) + u'h';
    }
    return whole(86400) + u'd';
}

void TrayPanel::showEvent(QShowEvent* event) {
    // Suggestions and relative times are read when drawn; nothing refreshes them on a timer.
    refresh();
    QWidget::showEvent(event);
}

void TrayPanel::refresh() {
    // A widget holds one layout at a time, so the old one must go before a new one is set on
    // content_. Deleting it takes its nested layouts along but leaves the widgets, which the loop
    // removes.
    delete column_;
    // Later: a button of the old sections may be the one whose click led here.
    for (QWidget* old : content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Taking the widgets out of content_ now means that another refresh, run before the event
        // loop deletes them, does not meet them again. Their own children go with them, which is
        // why direct children are enough.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    addHeader();
    addDivider();
    addAgentStatus();
    addDivider();
    addQuickActions();
    addDivider();
    addRecentActivity();
    addDivider();
    addSuggestions();
    addDivider();
    addFooter();
}

void TrayPanel::addDivider() {
    auto* line = new QFrame(content_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column_->addWidget(line);
}

void TrayPanel::addHeader() {
    ChatViewModel& model = inputs_.viewModel;
    auto* section = new QVBoxLayout;
    section->setContentsMargins(12, 12, 12, 12);
    section->setSpacing(4);
    column_->addLayout(section);
    QHBoxLayout* title = row(section, 6, {});
    title->addWidget(icon(QStringLiteral("brain.head.profile"), Typography::heading3(), accent(), content_));
    QFont headline = Typography::bodySemibold();
    title->addWidget(text(QStringLiteral("Tolva"), headline, primary(), content_));
    title->addStretch(1);
    if (model.isLoading()) {
        title->addWidget(new Spinner(10, content_));
    }
    QString folder = model.workingDirectory();
    // QFileInfo::fileName() is empty for a path that ends in a slash, so "/srv/site//" is cut to
    // "/srv/site" and shown as "site". The size test leaves the root "/" as it is instead of
    // emptying it.
    while (folder.size() > 1 && folder.endsWith(u'/')) {
        folder.chop(1);
    }
    if (!folder.isEmpty()) {
        QHBoxLayout* project = row(section, 4, {});
        project->addWidget(
            icon(QStringLiteral("folder.fill"), Typography::captionSmall(), secondary(), content_));
        QLabel* name = text(QFileInfo(folder).fileName(), Typography::caption(), secondary(), content_);
        name->setObjectName(QStringLiteral("trayProject"));
        project->addWidget(name, 1);
    }
}

void TrayPanel::addAgentStatus() {
    ChatViewModel& model = inputs_.viewModel;
    auto* section = new QVBoxLayout;
    section->setContentsMargins(12, 8, 12, 8);
    section->setSpacing(4);
    column_->addLayout(section);
    QHBoxLayout* status = row(section, 6, {});
    const bool working = model.isLoading();
    auto* dot = new MessageRowGlyph(QString(), 6, content_);
    // The colour here and the word below follow the one flag read above, so the dot and the text
    // agree within a refresh.
    dot->setCircle(6, working ? kOrange : kGreen);
    status->addWidget(dot);
    QLabel* state = text(working ? QStringLiteral("Working…") : QStringLiteral("Ready"),
                         Typography::caption(), primary(), content_);
    state->setObjectName(QStringLiteral("trayStatus"));
    status->addWidget(state);
    status->addStretch(1);
    // Both optionals must hold a value before they are dereferenced; step 3 of 10 reads "Step
    // 3/10".
    if (model.currentAgentStep() && model.currentAgentStepMax()) {
        QLabel* step = text(
            QStringLiteral("Step %1/%2").arg(*model.currentAgentStep()).arg(*model.currentAgentStepMax()),
            Typography::captionSmall(), secondary(), content_);
        step->setObjectName(QStringLiteral("trayStep"));
        status->addWidget(step);
    }
    if (const auto& current = model.aiService()->currentModel()) {
        QHBoxLayout* modelRow = row(section, 4, {});
        modelRow->addWidget(icon(QStringLiteral("cpu"), Typography::captionSmall(), secondary(), content_));
        QLabel* name = text(current->displayName, Typography::captionSmall(), secondary(), content_);
        name->setObjectName(QStringLiteral("trayModel"));
        modelRow->addWidget(name, 1);
    }
}

void TrayPanel::addQuickActions() {
    auto* section = new QVBoxLayout;
    section->setContentsMargins(0, 4, 0, 4);
    section->setSpacing(2);
    column_->addLayout(section);
    MessageRowButton* newChat = menuButton(QStringLiteral("New Chat"), QStringLiteral("plus.bubble"),
                                           QStringLiteral("Ctrl+N"), content_);
    // The panel starts no chat itself; that is left to the observers of the bus. If they change
    // the model, refresh() can run while this click is still being handled, which the delayed
    // deletion there allows for.
    connect(newChat, &QAbstractButton::clicked, this,
            [this] { inputs_.bus.post(AppNotification::kNewChat); });
    section->addWidget(newChat);
    MessageRowButton* full =
        menuButton(QStringLiteral("Open Full App"), QStringLiteral("macwindow"), QString(), content_);
    connect(full, &QAbstractButton::clicked, this, &TrayPanel::openFullApp);
    section->addWidget(full);
}

void TrayPanel::openFullApp() {
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (candidate != window() && candidate->isVisible() && !(candidate->windowFlags() & Qt::Popup)) {
            candidate->raise();
            candidate->activateWindow();
            return;
        }
    }
}

void TrayPanel::addRecentActivity() {
    auto* section = new QVBoxLayout;
    section->setContentsMargins(0, 0, 0, 6);
    section->setSpacing(4);
    column_->addLayout(section);
    QFont heading = Typography::captionSmall();
    heading.setBold(true);
    row(section, 0, {12, 6, 12, 0})
        ->addWidget(text(QStringLiteral("Recent Activity"), heading, secondary(), content_));
    const QList<ActivityEntry>& entries = inputs_.viewModel.activityStore()->entries();
    // An empty list keeps the heading and says so in a row, unlike the suggestions, whose heading
    // is left out.
    if (entries.isEmpty()) {
        row(section, 0, {12, 4, 12, 4})
            ->addWidget(
                text(QStringLiteral("No recent activity"), Typography::caption(), secondary(), content_));
        return;
    }
    // Read once, so the ages of all rows are measured from the same moment.
    const Date now = inputs_.clock.now();
    // QList::first(n) requires n to be no more than the size, hence the minimum for when there are
    // fewer entries than rows. Rows come from the front of the list, in the store's order.
    for (const ActivityEntry& entry :
         entries.first(std::min<qsizetype>(entries.size(), kRecentActivityRows))) {
        QHBoxLayout* line = row(section, 6, {12, 2, 12, 2});
        line->addWidget(icon(entry.success ? QStringLiteral("checkmark.circle.fill")
                                           : QStringLiteral("xmark.circle.fill"),
                             Typography::captionSmall(), entry.success ? kGreen : kRed, content_));
        QLabel* tool = text(entry.toolName, Typography::caption(), primary(), content_);
        tool->setObjectName(QStringLiteral("trayActivity"));
        line->addWidget(tool, 1);
        line->addWidget(text(formatRelativeTime(entry.timestamp, now), Typography::captionSmall(),
                             secondary(), content_));
    }
}

void TrayPanel::addSuggestions() {
    auto* section = new QVBoxLayout;
    section->setContentsMargins(0, 0, 0, 4);
    section->setSpacing(4);
    column_->addLayout(section);
    const QList<Suggestion> suggestions = inputs_.viewModel.suggestions();
    if (suggestions.isEmpty()) {
        return;
    }
    QFont heading = Typography::captionSmall();
    heading.setBold(true);
    row(section, 0, {12, 6, 12, 0})
        ->addWidget(text(QStringLiteral("Suggestions"), heading, secondary(), content_));
    for (const Suggestion& suggestion :
         suggestions.first(std::min<qsizetype>(suggestions.size(), kSuggestionRows))) {
        auto* button = new MessageRowButton(suggestion.icon, Typography::caption().pixelSize(),
                                            suggestion.title, Typography::caption(), 6, content_);
        button->setObjectName(QStringLiteral("traySuggestion"));
        button->row()->setContentsMargins(12, 4, 12, 4);
        button->setContentColor(primary());
        if (button->glyph()) {
            button->glyph()->setColor(accent());
        }
        button->row()->addStretch(1);
        button->addPart(
            icon(QStringLiteral("arrow.right.circle"), Typography::captionSmall(), secondary(), button));
        // Into the main composer; nothing is sent and no window comes forward.
        connect(button, &QAbstractButton::clicked, this,
                [this, prompt = suggestion.prompt] { inputs_.viewModel.setUserInput(prompt); });
        section->addWidget(button);
    }
}

void TrayPanel::addFooter() {
    // Added straight to column_, without a section of its own, as it is a single row.
    QHBoxLayout* footer = row(column_, 6, {12, 12, 12, 12});
    auto* settings =
        new MessageRowButton(QString(), 0, QStringLiteral("Settings…"), Typography::caption(), 0, content_);
    settings->setObjectName(QStringLiteral("Settings…"));
    settings->setContentColor(primary());
    connect(settings, &QAbstractButton::clicked, this,
            [this] { inputs_.bus.post(AppNotification::kOpenSettings); });
    footer->addWidget(settings);
    footer->addStretch(1);
    auto* quit =
        new MessageRowButton(QString(), 0, QStringLiteral("Quit"), Typography::caption(), 0, content_);
    quit->setObjectName(QStringLiteral("Quit"));
    quit->setContentColor(kRed);
    connect(quit, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a quit function the button does
        // nothing.
        if (inputs_.quit) {
            inputs_.quit();
        }
    });
    footer->addWidget(quit);
}

} // namespace tolva

#include "moc_tray_panel.cpp"
