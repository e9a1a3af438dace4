/*
 * Shows tool categories on the left and, on the right, a switch for each tool of the chosen
 * category. The shared SettingsViewState holds the chosen category and the set of denied tool
 * names; the switches only mirror that set. Picking a category updates the state and rebuilds the
 * rows through showTools, while switching a tool updates the set, saves it with store and
 * refreshes the switches through showSwitches. Each time the tab is shown, the set is loaded again
 * from UserDefaults. The defaults, theme and state are held by reference and must outlive the tab.
 */
#include "ui/settings/tools_tab.h"

#include "core/tools_settings_storage.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

using ToolDefinitions::ToolCategory;

namespace {

// This order is the row order of the category list, and the constructor converts between row and
// category by position in both directions: row 6 is git. A new category needs an entry here to be
// selectable, and a case in categoryIcon.
const QList<ToolCategory>& allCategories() {
    using enum ToolCategory;
    static const QList<ToolCategory> categories{file, shell,    clipboard, screen,    web,     code,
                                                git,  database, image,     apiDevOps, docker,  browser,
                                                ai,   cloud,    apple,     media,     network, utilities};
    return categories;
}

QPushButton* smallButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Typography::captionSmallSemibold());
    return button;
}

} // namespace

QString ToolsTab::categoryIcon(ToolCategory category) {
    switch (category) {
    case ToolCategory::file:
        return QStringLiteral("folder");
    case ToolCategory::shell:
        return QStringLiteral("terminal");
    case ToolCategory::clipboard:
        return QStringLiteral("doc.on.clipboard");
    case ToolCategory::screen:
        return QStringLiteral("rectangle.dashed.badge.record");
    case ToolCategory::web:
        return QStringLiteral("globe");
    case ToolCategory::code:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ToolCategory::git:
        return QStringLiteral("vault");
    case ToolCategory::database:
        return QStringLiteral("cylinder.split.1x2");
    case ToolCategory::image:
        return QStringLiteral("photo");
    case ToolCategory::apiDevOps:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case ToolCategory::docker:
        return QStringLiteral("shippingbox.fill");
    case ToolCategory::browser:
        return QStringLiteral("safari");
    case ToolCategory::ai:
        return QStringLiteral("brain");
    case ToolCategory::cloud:
        return QStringLiteral("icloud.and.arrow.up");
    case ToolCategory::apple:
        return QStringLiteral("desktopcomputer");
    case ToolCategory::media:
        return QStringLiteral("play.rectangle.fill");
    case ToolCategory::network:
        return QStringLiteral("network");
    case ToolCategory::utilities:
        return QStringLiteral("wrench.and.screwdriver");
    }
    // Each category must return above. Q_UNREACHABLE promises the compiler that control can't get
    // here, so a missing case is undefined behaviour and not a blank icon.
    Q_UNREACHABLE();
}

ToolsTab::ToolsTab(UserDefaults& defaults, ThemeManager& theme, SettingsViewState& state, QWidget* parent)
    : QWidget(parent), defaults_(defaults), theme_(theme), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard(theme, 0, this);
    column->addWidget(card);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    card->content().addLayout(row);

    auto* side = new RoundedPanel(theme, &ThemePalette::bgSidebar, {}, 8, card);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 4, 0, 4);
    categories_ = new QListWidget(side);
    categories_->setObjectName(QStringLiteral("ToolCategoryList"));
    categories_->setFrameShape(QFrame::NoFrame);
    categories_->setFont(Typography::bodySmall());
    categories_->setIconSize(QSize(14, 14));

    // Constructing an item with the list as parent also appends it, so rows come out in the order
    // of allCategories. The icon's name is kept under UserRole because the callback below needs it
    // each time it draws the icon in a new tint.
    for (const ToolCategory category : allCategories()) {
        auto* item = new QListWidgetItem(ToolDefinitions::label(category), categories_);
        item->setData(Qt::UserRole, categoryIcon(category));
    }
    SettingsStyle::follow(*categories_, theme, [this] {
        const QColor tint = SettingsStyle::resolve(&ThemePalette::effectiveAccent, theme_);
        const QColor selection = SettingsStyle::resolve(SettingsStyle::accentAt(0.16F), theme_);
        // HexArgb writes the colours with their alpha channel, which the plain name() form would
        // drop; the selection would then lose any translucency.
        categories_->setStyleSheet(
            QStringLiteral("QListWidget { background: transparent; }"
                           "QListWidget::item { padding: 2px 4px; border-radius: 5px; }"
                           "QListWidget::item:selected { background: %1; color: %2; }")
                .arg(selection.name(QColor::HexArgb),
                     SettingsStyle::resolve(SettingsStyle::primaryText(), theme_).name(QColor::HexArgb)));
        // The tint is part of the icon image, which a style sheet can't recolour, so each icon is
        // made anew from its stored name.
        for (int i = 0; i < categories_->count(); ++i) {
            QListWidgetItem* item = categories_->item(i);
            item->setIcon(QIcon(IconMap::tinted(item->data(Qt::UserRole).toString(), 14, tint)));
        }
    });
    SettingsStyle::tintText(*categories_, theme, SettingsStyle::primaryText());
    sideLayout->addWidget(categories_);
    side->setMinimumWidth(140);
    side->setMaximumWidth(180);
    row->addWidget(side);

    row->addWidget(SettingsStyle::divider(Qt::Vertical, theme, card));

    auto* right = new QWidget(card);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(10, 10, 10, 10);
    rightLayout->setSpacing(10);
    rightLayout->addWidget(new SectionTitle(QStringLiteral("Active Tools"),
                                            QStringLiteral("wrench.and.screwdriver.fill"), theme, right));
    // This switch reads and writes its own key through UserDefaults. It has no part in the
    // denylist, and the two buttons below don't touch it.
    compact_ = StoredSettingControls::booleanSwitch(QStringLiteral("Compact tool results"), defaults_,
                                                    kCompactToolResultsKey, false, theme, right);
    rightLayout->addWidget(compact_, 0, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    enableAll_ = smallButton(QStringLiteral("Enable All"), right);
    disableAll_ = smallButton(QStringLiteral("Disable All"), right);
    buttons->addWidget(enableAll_);
    buttons->addWidget(disableAll_);
    buttons->addStretch();
    rightLayout->addLayout(buttons);
    auto* scroll = new QScrollArea(right);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area resize rows_ to the viewport's width and follow its height as showTools
    // swaps the rows.
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(320);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    rows_ = new QWidget(scroll);
    rows_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    // Keeps a short category's rows together at the top; otherwise they would spread over the full
    // height.
    rowsLayout_->setAlignment(Qt::AlignTop);
    scroll->setWidget(rows_);
    scroll->viewport()->setAutoFillBackground(false);
    rightLayout->addWidget(scroll, 1);
    row->addWidget(right, 1);

    // Selected before the handler is connected, so restoring the row doesn't run it; the showTools
    // call at the end builds the first rows instead. A category missing from the list would give
    // -1 and leave no row selected.
    categories_->setCurrentRow(int(allCategories().indexOf(state_.selectedToolCategory())));
    connect(categories_, &QListWidget::currentRowChanged, this, [this](int index) {
        // Qt reports -1 when the list has no current row, and that is no valid index into the
        // categories.
        if (index >= 0) {
            state_.setSelectedToolCategory(allCategories().at(index));
            showTools();
        }
    });
    // Clears the whole set, so tools of every category come on and not just those in view.
    connect(enableAll_, &QAbstractButton::clicked, this, [this] {
        state_.setToolsDenylist({});
        store();
        showSwitches();
    });
    connect(disableAll_, &QAbstractButton::clicked, this, [this] {
        // Gathers names from the full tool list and not from switches_, which holds the current
        // category alone. The new set replaces the old one, so a denied name that is no longer in
        // the tool list is dropped.
        QSet<QString> every;
        for (const ToolDefinitions::ToolDisplayInfo& tool : ToolDefinitions::toolDisplayInfo()) {
            every.insert(tool.name);
        }
        state_.setToolsDenylist(std::move(every));
        store();
        showSwitches();
    });
    showTools();
}

void ToolsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The load has to come before showSwitches, which reads the state and not the store. The rows
    // themselves stay as they are, since the denylist has no effect on which tools are listed.
    state_.setToolsDenylist(ToolsSettingsStorage::loadDenylist(defaults_));
    showSwitches();
}

// Searches only the rows now built, so a tool of another category gives nullptr. The pointer is
// good until showTools next runs and deletes the rows.
ToggleSwitch* ToolsTab::toolSwitch(const QString& name) const {
    const auto found = std::find_if(switches_.cbegin(), switches_.cend(), [&](const ToggleSwitch* control) {
        return control->objectName() == name;
    });
    return found == switches_.cend() ? nullptr : *found;
}

void ToolsTab::setToolEnabled(const QString& name, bool enabled) {
    // Edits a copy of the current set, so denied tools without a switch in view stay denied.
    // Enabling a tool that isn't denied, or denying one twice, leaves the set unchanged.
    QSet<QString> denied = state_.toolsDenylist();
    if (enabled) {
        denied.remove(name);
    } else {
        denied.insert(name);
    }
    state_.setToolsDenylist(std::move(denied));
    store();
    showSwitches();
}

// Saves what state_ holds at this moment, so callers must put the new set into the state first.
// With nothing denied an empty list is written.
void ToolsTab::store() {
    QStringList names(state_.toolsDenylist().cbegin(), state_.toolsDenylist().cend());
    // The order means nothing; sorted, the stored file does not churn.
    names.sort();
    defaults_.setStringList(ToolsSettingsStorage::kDenylistKey, names);
}

void ToolsTab::showTools() {
    // Deleting a row takes its symbol, label and switch along, and the layout survives because it
    // is not a widget. Deletion is immediate, so this must not run from a tool switch's own click,
    // as that would destroy the sender while it is still emitting; setToolEnabled calls
    // showSwitches for this reason.
    qDeleteAll(rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // The pointers dangle once the rows are gone, so the list is emptied before anything walks it
    // again.
    switches_.clear();
    for (const ToolDefinitions::ToolDisplayInfo& tool :
         ToolDefinitions::toolsByCategory(state_.selectedToolCategory())) {
        auto* row = new RoundedPanel(theme_, &ThemePalette::bgInput, {}, 6, rows_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->setSpacing(6);
        auto* symbol = new SymbolView(tool.icon, Typography::captionSmall().pixelSize() + 2, theme_,
                                      &ThemePalette::effectiveAccentLightVariant, row);
        symbol->setFixedWidth(20);
        layout->addWidget(symbol);
        layout->addWidget(SettingsStyle::label(tool.name, Typography::codeSmall(), theme_,
                                               SettingsStyle::secondaryText(), row));
        layout->addStretch();
        auto* control = new ToggleSwitch(QString(), row);
        // The object name is the link between a switch and its tool: toolSwitch and showSwitches
        // both look it up, so it must be exactly the name used in the denylist.
        control->setObjectName(tool.name);
        control->setAccessibleName(tool.name);
        StoredSettingControls::followAccent(*control, theme_);
        // The name is copied into the handler because it outlives this loop. Listening to clicked
        // and not toggled means that setChecked in showSwitches doesn't come back here as a user's
        // choice.
        connect(control, &QAbstractButton::clicked, this,
                [this, name = tool.name](bool checked) { setToolEnabled(name, checked); });
        switches_.append(control);
        layout->addWidget(control);
        rowsLayout_->addWidget(row);
    }
    // New switches don't reflect the denylist until this call sets them.
    showSwitches();
}

void ToolsTab::showSwitches() {
    for (ToggleSwitch* control : switches_) {
        // The set names what is off, so the test is inverted: with only "a" denied, switch "a" is
        // off and the others are on. An empty set turns all on, and a tool the set has never heard
        // of starts enabled.
        control->setChecked(!state_.toolsDenylist().contains(control->objectName()));
    }
}

} // namespace tolva

#include "moc_tools_tab.cpp"
