/*
 * Draws the store's recent projects as a scrolling column of clickable rows, or a placeholder when
 * there are none. The list throws away its whole content and builds it again each time the store
 * signals a change, so a row works on its own copy of a project and is never updated in place. A
 * click passes through the row's existence check to the callback that the list hands to its rows,
 * while pinning and removing go straight to the store, whose signal then brings the new rows. The
 * folder is looked up on disk again at each paint, click and menu, so a row follows a folder that
 * disappears or returns.
 */
#include "ui/onboarding/recent_projects_list.h"

#include "platform/file_manager_reveal.h"
#include "ui/kit/typography.h"
#include "ui/onboarding/welcome_project_defaults.h"
#include "ui/settings/settings_style.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolva {

namespace {

// With no default case, a compiler that warns about unhandled enumerators can point here when a
// kind is added. The return after the switch covers a value outside the enumerators.
QString kindSymbol(ProjectKind kind) {
    switch (kind) {
    case ProjectKind::xcworkspace:
        return QStringLiteral("square.stack.3d.up");
    case ProjectKind::xcodeproj:
        return QStringLiteral("hammer");
    case ProjectKind::spmPackage:
        return QStringLiteral("shippingbox");
    case ProjectKind::plainFolder:
        return QStringLiteral("folder");
    }
    return QStringLiteral("folder");
}

} // namespace

RecentProjectRow::RecentProjectRow(Project project, ProjectStore& store, ThemeManager& theme,
                                   std::function<void(const QString&)> onOpen, QWidget* parent)
    : QAbstractButton(parent), project_(std::move(project)), store_(store), theme_(theme),
      onOpen_(std::move(onOpen)) {
    setObjectName(project_.rootPath);
    setAccessibleName(accessibleText());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    auto* symbol = new SymbolView(kindSymbol(project_.kind), 18, theme, &ThemePalette::effectiveAccent, this);
    symbol->setFixedWidth(24);
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = SettingsStyle::label(project_.name, Typography::bodySmallSemibold(), theme,
                                        &ThemePalette::textPrimary, this);
    // An ignored horizontal policy keeps the text's width out of the layout's minimum, so a long
    // name is cut off instead of widening the row. The path label below relies on the same policy.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    QLabel* path =
        SettingsStyle::label(shownPath(), Typography::captionSmall(), theme, &ThemePalette::textMuted, this);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label is made first because the cut is measured with its own font. Cutting in the middle
    // at 320 pixels keeps both the start of the path and the project's folder readable.
    path->setText(path->fontMetrics().elidedText(shownPath(), Qt::ElideMiddle, 320));
    texts->addWidget(path);
    row->addLayout(texts, 1);
    if (project_.isPinned) {
        auto* pin = new SymbolView(QStringLiteral("pin.fill"), 10, theme, &ThemePalette::textMuted, this);
        pin->setObjectName(QStringLiteral("Pin"));
        row->addWidget(pin);
    }
    SettingsStyle::passClicksToRow(*this);
    connect(this, &QAbstractButton::clicked, this, &RecentProjectRow::open);
    // A repaint is enough on a theme change, since the hover fill resolves its colour while
    // painting.
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

bool RecentProjectRow::exists() const {
    return QFileInfo::exists(project_.rootPath);
}

QString RecentProjectRow::shownPath() const {
    return WelcomeProjectDefaults::abbreviatingWithTilde(project_.rootPath);
}

QString RecentProjectRow::accessibleText() const {
    return project_.name + QStringLiteral(", ") +
           (exists() ? QStringLiteral("recent project") : QStringLiteral("missing project"));
}

QSize RecentProjectRow::sizeHint() const {
    return layout()->sizeHint();
}

// The folder may have gone since the last paint, so it is checked again here. The test of the
// callback matters too: calling an empty std::function throws.
void RecentProjectRow::open() const {
    if (exists() && onOpen_) {
        onOpen_(project_.rootPath);
    }
}

QMenu* RecentProjectRow::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    // Sampled once so that Open and Show in File Manager agree with each other in this menu.
    const bool present = exists();
    // The callback and path are copied into the action, and the folder is checked again when it is
    // triggered, because it can vanish while the menu stands open.
    QAction* open =
        menu->addAction(QStringLiteral("Open"), menu, [onOpen = onOpen_, path = project_.rootPath] {
            if (onOpen && QFileInfo::exists(path)) {
                onOpen(path);
            }
        });
    open->setEnabled(present);
    QAction* reveal = menu->addAction(QStringLiteral("Show in File Manager"), menu,
                                      [path = project_.rootPath] { revealInFileManager(path); });
    reveal->setEnabled(present);
    menu->addSeparator();
    // The store may replace this row while the menu runs: the actions hold the
    // store and the path, not the row.
    ProjectStore* store = &store_;
    // Both labels run the same toggle; only the wording follows this row's copy of the pin state.
    menu->addAction(project_.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), menu,
                    [store, path = project_.rootPath] { store->togglePin(path); });
    menu->addAction(QStringLiteral("Remove from Recents"), menu,
                    [store, path = project_.rootPath] { store->remove(path); });
    return menu;
}

void RecentProjectRow::contextMenuEvent(QContextMenuEvent* event) {
    // The menu gets no parent so that it outlives this row if the list is rebuilt while it is
    // open. Nothing else owns it, so it deletes itself on closing; popup() returns at once and
    // leaves no row method waiting on the stack.
    QMenu* menu = makeMenu(nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void RecentProjectRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void RecentProjectRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

// The hover fill needs both the pointer and an existing folder. Enabling or disabling the children
// from here does not cause endless repaints, because setEnabled() does nothing when the state is
// unchanged. Only direct children are touched: the row itself stays enabled.
void RecentProjectRow::paintEvent(QPaintEvent*) {
    const bool present = exists();
    if (hovered_ && present) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, SettingsStyle::resolve(SettingsStyle::accentAt(0.08F), theme_));
    }
    // Dimmed as a whole while the folder is missing.
    for (QWidget* part : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        part->setEnabled(present);
    }
}

RecentProjectsList::RecentProjectsList(ProjectStore& store, ThemeManager& theme,
                                       std::function<void(const QString&)> onOpen, QWidget* parent)
    : QWidget(parent), store_(store), theme_(theme), onOpen_(std::move(onOpen)),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&store_, &ProjectStore::recentsChanged, this, &RecentProjectsList::rebuild);
    rebuild();
}

// The search is recursive because the rows sit inside the scroll area's inner widget. The
// placeholder contains no rows, so the empty state gives an empty list.
QList<RecentProjectRow*> RecentProjectsList::rows() const {
    return content_ ? content_->findChildren<RecentProjectRow*>() : QList<RecentProjectRow*>();
}

// The placeholder is recognised by the object name that rebuild() gives it, so the two strings
// must stay equal.
bool RecentProjectsList::showsEmptyState() const {
    return content_ && content_->objectName() == QStringLiteral("NoRecentProjects");
}

void RecentProjectsList::rebuild() {
    if (content_) {
        // Deletion is deferred because a rebuild can start inside a row's own click, if the
        // callback changes the store. Until the event loop deletes it, the old content is hidden
        // and out of the layout, so it never shows beside the new one.
        content_->deleteLater();
        content_->hide();
        layout_->removeWidget(content_);
    }
    const QList<Project>& recents = store_.recents();
    if (recents.isEmpty()) {
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("NoRecentProjects"));
        auto* column = new QVBoxLayout(empty);
        column->setAlignment(Qt::AlignCenter);
        column->setSpacing(8);
        column->addWidget(new SymbolView(
                              QStringLiteral("clock"), 28, theme_,
                              [](const ThemePalette& p) { return p.textMuted().opacity(0.6F); }, empty),
                          0, Qt::AlignHCenter);
        column->addWidget(SettingsStyle::label(QStringLiteral("No Recent Projects"),
                                               Typography::bodySmallMedium(), theme_,
                                               &ThemePalette::textMuted, empty),
                          0, Qt::AlignHCenter);
        content_ = empty;
        layout_->addWidget(empty);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget() below gives it to the scroll area, so deleting that
    // deletes the rows too.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    for (const Project& project : recents) {
        column->addWidget(new RecentProjectRow(project, store_, theme_, onOpen_, list));
    }
    // The stretch takes the spare height, which keeps a short list at the top.
    column->addStretch(1);
    scroll->setWidget(list);
    content_ = scroll;
    layout_->addWidget(scroll);
}

} // namespace tolva

#include "moc_recent_projects_list.cpp"
