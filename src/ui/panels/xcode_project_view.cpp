/*
 * Shows an Xcode project as a header above a stack of three pages: sections, spinner and message.
 * The data flows one way: refresh() hands the folder to the project service, the service's signals
 * call follow(), and follow() reads the service's current state, picks the page and, for the
 * content page, has rebuildSections() make the sections anew. User choices in the pickers go to
 * the service and not directly to the widgets. The Build button is the one section control that
 * outlives a rebuild.
 */
#include "ui/panels/xcode_project_view.h"

#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/panel_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using Type = XcodeTarget::TargetType;

// These are the indexes of the pages in states_, so they must match the order of the addWidget()
// calls in makeContent(). The enum is unscoped so that its values pass as int.
enum ProjectViewPage { content = 0, loading = 1, message = 2 };

QLabel* plainTextLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    // Project, scheme and target names come from the project's files.
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(font);
    return shown;
}

} // namespace

// Both test kinds share one colour, as do the two extension kinds; icon() is what tells them
// apart. The switch has no default, so a compiler can warn about an unhandled kind, and unknown
// falls through to the grey at the end.
ThemeColor XcodeProjectView::color(Type type) {
    switch (type) {
    case Type::app:
        return ThemeColor::fixed(QColor::fromRgbF(0.3F, 0.6F, 1.0F));
    case Type::framework:
        return ThemeColor::fixed(QColor::fromRgbF(1.0F, 0.6F, 0.2F));
    case Type::staticLibrary:
        return ThemeColor::fixed(QColor::fromRgbF(0.6F, 0.6F, 0.7F));
    case Type::unitTest:
    case Type::uiTest:
        return Color::accentGreen();
    case Type::appExtension:
    case Type::widgetExtension:
        return ThemeColor::fixed(QColor::fromRgbF(0.8F, 0.4F, 0.9F));
    case Type::watchApp:
        return ThemeColor::fixed(QColor::fromRgbF(0.9F, 0.4F, 0.5F));
    case Type::unknown:
        break;
    }
    return ThemeColor::fixed(QColor::fromRgbF(0.5F, 0.5F, 0.6F));
}

QString XcodeProjectView::icon(Type type) {
    switch (type) {
    case Type::app:
        return QStringLiteral("app.fill");
    case Type::framework:
        return QStringLiteral("shippingbox.fill");
    case Type::staticLibrary:
        return QStringLiteral("building.columns.fill");
    case Type::unitTest:
        return QStringLiteral("checkmark.diamond.fill");
    case Type::uiTest:
        return QStringLiteral("iphone.badge.play");
    case Type::appExtension:
        return QStringLiteral("puzzlepiece.extension.fill");
    case Type::watchApp:
        return QStringLiteral("applewatch");
    case Type::widgetExtension:
        return QStringLiteral("rectangle.3.group.fill");
    case Type::unknown:
        break;
    }
    return QStringLiteral("questionmark.square");
}

// Only stores the folder; the first load waits for showEvent(). The header and the pages are made
// before the service's signals are connected, because follow() uses their widgets without null
// checks.
XcodeProjectView::XcodeProjectView(ThemeManager& theme, QString workingDirectory, Clock& clock,
                                   QWidget* parent)
    : QWidget(parent), theme_(theme), service_(clock), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("XcodeProjectView"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("Divider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    column->addWidget(divider);
    column->addWidget(makeContent(), 1);

    // The palettes are set first, then follow() runs because the labels, glyphs and the Build
    // button's style sheet hold resolved colours that a palette change does not reach.
    followTheme(theme_, this, [this, divider] {
        const ThemePalette palette = theme_.palette();
        const QPalette appearance = theme_.appearance();
        QPalette own = appearance;
        own.setColor(QPalette::Window, palette.bgDark().resolved(appearance));
        own.setColor(QPalette::WindowText, palette.textPrimary().resolved(appearance));
        setPalette(own);
        QPalette line = own;
        line.setColor(QPalette::Window, palette.borderSubtle().resolved(appearance));
        divider->setPalette(line);
        follow();
    });
    // One slot serves all three signals. It takes no arguments and rereads the service each time,
    // so the order in which the signals arrive does not matter.
    connect(&service_, &XcodeProjectService::projectChanged, this, &XcodeProjectView::follow);
    connect(&service_, &XcodeProjectService::isLoadingChanged, this, &XcodeProjectView::follow);
    connect(&service_, &XcodeProjectService::selectionChanged, this, &XcodeProjectView::follow);
}

QWidget* XcodeProjectView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* hammer = new QLabel(header);
    hammer->setObjectName(QStringLiteral("HeaderIcon"));
    hammer->setPixmap(IconMap::tinted(QStringLiteral("hammer.fill"), Typography::bodySmall().pixelSize(),
                                      QColor::fromRgbF(0.3F, 0.6F, 1.0F)));
    row->addWidget(hammer);
    // Stays empty until follow() writes the project name or "No Project".
    title_ = plainTextLabel({}, Typography::captionSmallSemibold(), header);
    title_->setObjectName(QStringLiteral("ProjectTitle"));
    row->addWidget(title_);
    row->addStretch(1);
    const auto button = [this, header](const QString& symbol, const QString& help) {
        auto* made = new QToolButton(header);
        made->setAutoRaise(true);
        made->setToolTip(help);
        made->setIcon(QIcon(IconMap::tinted(symbol, Typography::captionSmall().pixelSize(),
                                            theme_.palette().textMuted().resolved(theme_.appearance()))));
        ScaleButtonStyle::apply(*made);
        return made;
    };
    open_ = button(QStringLiteral("arrow.up.forward.app"), QStringLiteral("Open in Xcode"));
    open_->setObjectName(QStringLiteral("OpenInXcode"));
    connect(open_, &QAbstractButton::clicked, &service_, &XcodeProjectService::openInXcode);
    row->addWidget(open_);
    refresh_ = button(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"));
    refresh_->setObjectName(QStringLiteral("Refresh"));
    connect(refresh_, &QAbstractButton::clicked, this, &XcodeProjectView::refresh);
    row->addWidget(refresh_);
    return header;
}

// Creates the pages in the order of ProjectViewPage. The content page starts with just a stretch
// in its layout; rebuildSections() puts the sections in front of it.
QWidget* XcodeProjectView::makeContent() {
    states_ = new QStackedWidget(this);

    auto* scroll = new QScrollArea(states_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    sections_ = new QVBoxLayout(body);
    sections_->setContentsMargins(0, 10, 0, 10);
    sections_->setSpacing(10);
    // Made once and kept. It is not added to sections_ here: rebuildSections() places it inside a
    // row of its own, so until then it is only a child of the scrolled body.
    build_ = new QPushButton(body);
    build_->setObjectName(QStringLiteral("BuildButton"));
    build_->setText(QStringLiteral("Build"));
    build_->setFont(Typography::bodySmallSemibold());
    build_->setIcon(QIcon(IconMap::tinted(QStringLiteral("hammer.fill"), 12, Qt::white)));
    build_->setCursor(Qt::PointingHandCursor);
    ScaleButtonStyle::apply(*build_);
    connect(build_, &QAbstractButton::clicked, &service_, &XcodeProjectService::build);
    sections_->addStretch(1);
    scroll->setWidget(body);
    states_->addWidget(scroll);

    auto* waiting = new QWidget(states_);
    auto* center = new QVBoxLayout(waiting);
    center->addWidget(new Spinner(Spinner::kSmallSide * 2, waiting), 0, Qt::AlignCenter);
    states_->addWidget(waiting);

    auto* notice = new QWidget(states_);
    auto* noticeColumn = new QVBoxLayout(notice);
    noticeColumn->setSpacing(12);
    noticeColumn->addStretch(1);
    auto* hammer = new QLabel(notice);
    // follow() finds this label by its object name, so the two strings must stay the same.
    hammer->setObjectName(QStringLiteral("MessageIcon"));
    hammer->setAlignment(Qt::AlignCenter);
    noticeColumn->addWidget(hammer);
    message_ = plainTextLabel({}, Typography::bodySmallMedium(), notice);
    message_->setAlignment(Qt::AlignCenter);
    noticeColumn->addWidget(message_);
    noticeColumn->addStretch(1);
    states_->addWidget(notice);
    return states_;
}

// Runs on each show event, so coming back to the panel hands the folder to the service again even
// when it has not changed.
void XcodeProjectView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// A new folder goes to the service even while the panel is hidden; the same folder does nothing.
void XcodeProjectView::setWorkingDirectory(const QString& folder) {
    if (folder == workingDirectory_) {
        return;
    }
    workingDirectory_ = folder;
    refresh();
}

void XcodeProjectView::refresh() {
    service_.setDirectory(workingDirectory_);
}

// Brings the widgets in line with the service. Loading is tested before the error, so the spinner
// wins while both are set. The two early returns leave the old sections in place behind the other
// page, and they are replaced the next time the content page is chosen.
void XcodeProjectView::follow() {
    const ThemePalette palette = theme_.palette();
    const QPalette appearance = theme_.appearance();
    // The title and the open button are updated before any page is chosen, so they are current on
    // the loading and message pages too.
    title_->setText(service_.projectName().isEmpty() ? QStringLiteral("No Project") : service_.projectName());
    open_->setEnabled(!service_.projectPath().isEmpty());
    if (service_.isLoading()) {
        states_->setCurrentIndex(loading);
        return;
    }
    if (const std::optional<QString>& error = service_.errorMessage()) {
        message_->setText(*error);
        PanelParts::setTextColor(*message_, palette.textSecondary().resolved(appearance));
        auto* icon = states_->widget(message)->findChild<QLabel*>(QStringLiteral("MessageIcon"));
        icon->setPixmap(
            IconMap::tinted(QStringLiteral("hammer"), 36, palette.textMuted().resolved(appearance)));
        states_->setCurrentIndex(message);
        return;
    }
    states_->setCurrentIndex(content);
    rebuildSections();
}

// Replaces the sections from the service's lists, in the order scheme, configuration, Build,
// targets. Empty lists get no section, but the Build row is present in any case.
void XcodeProjectView::rebuildSections() {
    const ThemePalette palette = theme_.palette();
    const QPalette appearance = theme_.appearance();
    // Deletion is deferred because a rebuild can start inside a picker's own activated signal,
    // when a new choice makes the service report selectionChanged; deleting that picker at once
    // would destroy the sender while it is still emitting. The list is emptied first, so that it
    // holds only the new widgets from here on.
    for (QWidget* widget : std::exchange(sectionWidgets_, {})) {
        widget->deleteLater();
    }
    schemePicker_ = nullptr;
    configPicker_ = nullptr;
    // On the first call this is the scrolled body. On later calls it is the previous Build row,
    // which is already due for deletion. What is created on it below outlives it because
    // sections_->insertWidget() moves each widget to the one the layout manages.
    QWidget* body = build_->parentWidget();
    // The next index in sections_. Counting from 0 puts new sections ahead of the old ones still
    // waiting for deletion and ahead of the stretch. With schemes, configurations and targets
    // present, the Build row lands at 2 and the targets at 3; without schemes they land at 1 and
    // 2.
    int position = 0;
    // Makes a captioned box and returns its column, so that a caller without a single control can
    // pass null and add rows itself.
    const auto section = [&](const QString& caption, QWidget* control) {
        auto* box = new QWidget(body);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(10, 0, 10, 0);
        column->setSpacing(6);
        QLabel* heading = plainTextLabel(caption, Typography::captionSmallSemibold(), box);
        PanelParts::setTextColor(*heading, palette.textSecondary().resolved(appearance));
        column->addWidget(heading);
        if (control) {
            // The pickers are created without a parent; from here the box owns them and they are
            // deleted with it.
            control->setParent(box);
            column->addWidget(control);
        }
        sections_->insertWidget(position++, box);
        sectionWidgets_.append(box);
        return column;
    };

    if (!service_.schemes().isEmpty()) {
        schemePicker_ = new QComboBox;
        schemePicker_->setObjectName(QStringLiteral("SchemePicker"));
        schemePicker_->setToolTip(QStringLiteral("Scheme"));
        for (const XcodeScheme& scheme : service_.schemes()) {
            schemePicker_->addItem(scheme.name, scheme.name);
        }
        // findData() gives -1 when the selected scheme is not in the list, and the box then shows
        // no choice.
        schemePicker_->setCurrentIndex(schemePicker_->findData(service_.selectedScheme()));
        // The activated signal comes from user action only, so setting the index above does not
        // write back to the service. The lambda holds this picker itself because schemePicker_ is
        // reset on each rebuild.
        connect(schemePicker_, &QComboBox::activated, this, [this, picker = schemePicker_](int index) {
            service_.setSelectedScheme(picker->itemData(index).toString());
        });
        section(QStringLiteral("Scheme"), schemePicker_);
    }
    if (!service_.buildConfigs().isEmpty()) {
        QStringList names;
        for (const XcodeBuildConfig& config : service_.buildConfigs()) {
            names.append(config.name);
        }
        configPicker_ = new SegmentedControl(names);
        configPicker_->setObjectName(QStringLiteral("ConfigPicker"));
        configPicker_->setToolTip(QStringLiteral("Config"));
        configPicker_->setAccentColor(palette.effectiveAccent().resolved(appearance));
        configPicker_->setCurrentIndex(static_cast<int>(names.indexOf(service_.selectedConfig())));
        // Names are captured by value since the local list is gone when the signal comes.
        // QStringList::value() gives an empty string for an index out of range.
        connect(configPicker_, &SegmentedControl::activated, this,
                [this, names](int index) { service_.setSelectedConfig(names.value(index)); });
        section(QStringLiteral("Configuration"), configPicker_);
    }

    // The Build button stays in the layout; only its place among the sections moves.
    sections_->removeWidget(build_);
    auto* buildRow = new QWidget(body);
    auto* buildLayout = new QHBoxLayout(buildRow);
    buildLayout->setContentsMargins(10, 0, 10, 0);
    // Takes the button out of the previous row before that row's deferred deletion runs; left
    // there, it would be deleted with it and build_ would dangle.
    build_->setParent(buildRow);
    buildLayout->addWidget(build_);
    build_->setEnabled(!service_.selectedScheme().isEmpty());
    // Set again on each rebuild so that the button takes on the current accent. The name() call
    // gives "#rrggbb", without alpha.
    build_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px;"
                       " padding: 8px 0px; } QPushButton:disabled { color: rgba(255,255,255,0.5); }")
            .arg(palette.effectiveAccent().resolved(appearance).name()));
    // Changing the parent hides a widget, so the button has to be shown again.
    build_->show();
    sections_->insertWidget(position++, buildRow);
    sectionWidgets_.append(buildRow);

    if (!service_.targets().isEmpty()) {
        QVBoxLayout* rows = section(QStringLiteral("Targets"), nullptr);
        // The box gives up its side margins so that rows span the full width. The heading and each
        // row then carry the 10 pixel inset themselves, which keeps them aligned with the other
        // sections.
        rows->setContentsMargins(0, 0, 0, 0);
        rows->itemAt(0)->widget()->setContentsMargins(10, 0, 10, 0);
        for (const XcodeTarget& target : service_.targets()) {
            auto* row = new QWidget(rows->parentWidget());
            row->setObjectName(QStringLiteral("TargetRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(10, 6, 10, 6);
            line->setSpacing(8);
            auto* glyph = new QLabel(row);
            // A fixed width keeps the names in one line down the list, whatever the width of each
            // symbol.
            glyph->setFixedWidth(24);
            glyph->setAlignment(Qt::AlignCenter);
            glyph->setPixmap(IconMap::tinted(icon(target.type), Typography::bodySmall().pixelSize(),
                                             color(target.type).resolved(appearance)));
            line->addWidget(glyph);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            QLabel* name = plainTextLabel(target.name, Typography::bodySmallMedium(), row);
            PanelParts::setTextColor(*name, palette.textPrimary().resolved(appearance));
            texts->addWidget(name);
            QLabel* kind = plainTextLabel(XcodeTarget::rawValue(target.type), Typography::micro(), row);
            // targetRows() collects labels by this name.
            kind->setObjectName(QStringLiteral("TargetKind"));
            PanelParts::setTextColor(*kind, palette.textMuted().resolved(appearance));
            texts->addWidget(kind);
            line->addLayout(texts);
            line->addStretch(1);
            rows->addWidget(row);
        }
    }
}

int XcodeProjectView::shownState() const {
    return states_->currentIndex();
}

// The label keeps its last text after the page changes, so the text counts only while the message
// page is up.
QString XcodeProjectView::shownMessage() const {
    return shownState() == message ? message_->text() : QString();
}

// Searches the current section widgets and not the whole page, where replaced rows may still await
// deletion. While loading or a message is shown, it still returns the rows of the last rebuild.
QStringList XcodeProjectView::targetRows() const {
    QStringList rows;
    for (QWidget* widget : sectionWidgets_) {
        for (const QLabel* kind : widget->findChildren<QLabel*>(QStringLiteral("TargetKind"))) {
            rows.append(kind->text());
        }
    }
    return rows;
}

} // namespace tolva

#include "moc_xcode_project_view.cpp"
