/*
 * Shows the settings categories as a tree and keeps its current row in step with the selected tab
 * held in the view state. A click writes the tab to the state, and the state's change signal
 * brings the tree to the row of that tab; a flag stops the second step from feeding back into the
 * first. Opened and closed groups are stored in the same state. Colours come from the theme: one
 * pass re-tints the icons and sets the selection colour that the row delegate reads while
 * painting.
 */
#include "ui/settings/settings_sidebar.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

#include <QHeaderView>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>

namespace tolva {

namespace {

constexpr int kIconSide = 16;

// Draws the selected row as one rounded accent panel behind its icon and text.
class SidebarRowDelegate final : public QStyledItemDelegate {
public:
    // Keeps a reference to the colour, not a copy, so a new value set by the sidebar shows at the
    // next paint. The referenced colour must outlive the delegate's painting, and a temporary must
    // not be passed.
    SidebarRowDelegate(const QColor& selection, QObject* parent)
        : QStyledItemDelegate(parent), selection_(selection) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem plain = option;
        if (option.state & QStyle::State_Selected) {
            MessageRowStyle::paintRoundedRect(*painter, option.rect, 6, selection_);
            // Clearing the state keeps the base class from drawing its own selection over the
            // panel.
            plain.state &= ~QStyle::State_Selected;
        }
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
    }

private:
    const QColor& selection_;
};

// The item's symbol key is kept under Qt::UserRole, its tab (rows only) under kTabRole.
QTreeWidgetItem* tabRow(const QString& text, SettingsTab tab) {
    auto* row = new QTreeWidgetItem(QStringList{text});
    row->setData(0, SettingsSidebar::kTabRole, QVariant::fromValue(rawValue(tab)));
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return row;
}

} // namespace

SettingsSidebar::SettingsSidebar(ThemeManager& theme, SettingsViewState& state, QWidget* parent)
    : QTreeWidget(parent), theme_(theme), state_(state) {
    setObjectName(QStringLiteral("SettingsSidebar"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setIndentation(14);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setIconSize(QSize(kIconSide, kIconSide));
    setFont(Typography::bodySmall());
    setUniformRowHeights(false);
    setItemDelegate(new SidebarRowDelegate(selectionColour_, this));

    QFont header = Typography::captionSemibold();
    for (const SettingsCategory& category : settingsCategories()) {
        // A category with one tab becomes a plain row under the category's own label and icon,
        // with no group to open. One with three tabs becomes a header and three child rows, each
        // with its tab's label and icon.
        if (category.tabs.size() == 1) {
            QTreeWidgetItem* row = tabRow(category.label, category.tabs.first());
            row->setData(0, Qt::UserRole, category.icon);
            addTopLevelItem(row);
            continue;
        }
        auto* group = new QTreeWidgetItem(QStringList{category.label});
        group->setData(0, Qt::UserRole, category.icon);
        // Without the selectable flag a header cannot be selected, and recolour() relies on that
        // missing flag to tell headers from tab rows.
        group->setFlags(Qt::ItemIsEnabled);
        group->setFont(0, header);
        addTopLevelItem(group);
        for (const SettingsTab tab : category.tabs) {
            QTreeWidgetItem* row = tabRow(label(tab), tab);
            row->setData(0, Qt::UserRole, icon(tab));
            group->addChild(row);
        }
        // Takes effect only once the group is in the tree and has its rows. It also runs before
        // the signals below are connected, so restoring the stored state does not write it back.
        group->setExpanded(state_.expandedCategories().contains(category.label));
    }

    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { state_.setCategoryExpanded(item->text(0), true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { state_.setCategoryExpanded(item->text(0), false); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // While showSelectedTab() moves the current row, the state is already right and must not
        // be written again. A null item means that no row is current.
        if (following_ || !current) {
            return;
        }
        const auto tab = fromRaw<SettingsTab>(current->data(0, kTabRole).toString());
        if (tab) {
            state_.setSelectedTab(*tab);
        } else {
            // A group header took the focus row (closing a group moves it there):
            // the selected tab stays, and so does its row.
            showSelectedTab();
        }
    });
    connect(&state_, &SettingsViewState::selectedTabChanged, this, &SettingsSidebar::showSelectedTab);
    showSelectedTab();
    SettingsStyle::follow(*this, theme_, [this] { recolour(); });
}

// Compares the raw tab value stored on each row, so group headers, which carry none, do not match.
// The iterator takes a non-const tree, hence the cast; nothing is changed here. Returns null when
// no row has the tab.
QTreeWidgetItem* SettingsSidebar::rowFor(SettingsTab tab) const {
    const QString raw = rawValue(tab);
    for (QTreeWidgetItemIterator it(const_cast<SettingsSidebar*>(this)); *it; ++it) {
        if ((*it)->data(0, kTabRole).toString() == raw) {
            return *it;
        }
    }
    return nullptr;
}

// Single-tab rows also sit at the top level under a category label, so the child count keeps them
// from being taken for groups.
QTreeWidgetItem* SettingsSidebar::groupFor(const QString& categoryLabel) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (item->text(0) == categoryLabel && item->childCount() > 0) {
            return item;
        }
    }
    return nullptr;
}

void SettingsSidebar::showSelectedTab() {
    // Restores the earlier value on leaving, not plain false, so a call nested inside another
    // leaves the flag set for the outer one.
    const QScopedValueRollback guard(following_, true);
    QTreeWidgetItem* row = rowFor(state_.selectedTab());
    // Selected without opening its group: a request never opens or closes one,
    // and scrolling to a row opens the groups around it.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect);
    setAutoScroll(scrolls);
}

// Must run again whenever the theme changes, since the icons are stored as already tinted images
// and the header text colour is set per item.
void SettingsSidebar::recolour() {
    const QColor text = SettingsStyle::resolve(SettingsStyle::primaryText(), theme_);
    const QColor secondary = SettingsStyle::resolve(SettingsStyle::secondaryText(), theme_);
    const QColor selection = SettingsStyle::resolve(SettingsStyle::accentAt(0.16F), theme_);
    // The selection is the delegate's: the style would fill the indentation too.
    setStyleSheet(QStringLiteral("QTreeWidget { background: transparent; border: none; color: %1;"
                                 " selection-background-color: transparent; selection-color: %1; }"
                                 "QTreeWidget::item { padding: 3px 2px; }")
                      .arg(text.name(QColor::HexArgb)));
    // The delegate reads this member through its reference, so it needs no call of its own.
    selectionColour_ = selection;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const bool header = !(item->flags() & Qt::ItemIsSelectable);
        const QColor tint =
            header ? secondary : SettingsStyle::resolve(&ThemePalette::effectiveAccent, theme_);
        // Rendered for the screen's pixel ratio: at a ratio of 2, a 16-pixel icon covers 32 device
        // pixels a side.
        item->setIcon(0, QIcon(IconMap::tinted(item->data(0, Qt::UserRole).toString(), kIconSide, tint,
                                               devicePixelRatioF())));
        if (header) {
            item->setForeground(0, secondary);
        }
    }
}

} // namespace tolva

#include "moc_settings_sidebar.cpp"
