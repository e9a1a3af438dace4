/*
 * Shows a build service's progress, error or newest snapshot as one of four stacked pages, between
 * a toolbar and a text-size bar. Refresh and Retry call the service; its signals come back to
 * follow(), which reads the service's state afresh and picks the page. Device, appearance and text
 * size take a separate path: the choice is stored in a field, then showSelections() redraws the
 * controls from the fields. restyle() applies the themed colours and ends in showSelections().
 * These three methods dereference the widgets without a check, so the make functions must have run
 * before them.
 */
#include "ui/panels/preview_panel.h"

#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/scanner_panel_parts.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace tolva {

namespace {

using namespace ScannerPanelParts;

// Margin on each side of the snapshot: a picture at the 400-pixel cap needs 432 pixels of viewport
// width before the horizontal bar goes away.
constexpr int kImageInset = 16;
constexpr qreal kImageCornerRadius = 12;

// A centred column between two stretches, as every content state is laid out.
QVBoxLayout* centredColumn(QWidget& page) {
    // Adds just the leading stretch. The caller adds its items and then a closing addStretch(1);
    // the two share the spare height and so hold the items in the middle.
    auto* column = new QVBoxLayout(&page);
    column->setSpacing(12);
    column->addStretch(1);
    return column;
}

QLabel* centredLabel(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* shown = label(text, font, parent);
    shown->setAlignment(Qt::AlignCenter);
    // Wrapping lets a long build error grow downwards instead of forcing the panel wider.
    shown->setWordWrap(true);
    return shown;
}

// Starts without a pixmap; restyle() supplies the picture, since its tint depends on the theme.
QLabel* iconLabel(QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

// The image at its own size but never wider than the cap, aspect kept, inside
// a rounded rectangle.
QPixmap roundedSnapshot(const QImage& image) {
    QSize size = image.size();
    // The height bound is so large that the width decides the scale: 1200 by 2400 becomes 400 by
    // 800, while 300 by 900 is left as it is.
    if (size.width() > SwiftUIPreviewPanel::kMaxImageWidth) {
        size = size.scaled(SwiftUIPreviewPanel::kMaxImageWidth, std::numeric_limits<int>::max() / 2,
                           Qt::KeepAspectRatio);
    }
    // A very flat image can lose its height in scaling, as 4000 by 4 does at 400 by 0, and a null
    // image is 0 by 0. Raising both sides to at least 1 gives a pixmap QPainter can open.
    size = size.expandedTo(QSize(1, 1));
    QPixmap shown(size);
    // A new pixmap's content is undefined and the corners outside the clip are never painted, so
    // they have to be made transparent first.
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kImageCornerRadius, kImageCornerRadius);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
    return shown;
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid.
// deviceIcon() tests for parts of these names: a preset of a new kind needs a test there, or it
// gets the phone symbol.
const QStringList& SwiftUIPreviewPanel::devices() {
    static const QStringList kDevices{
        QStringLiteral("iPhone 16 Pro Max"),
        QStringLiteral("iPhone 16 Pro"),
        QStringLiteral("iPhone 16"),
        QStringLiteral("iPhone 16 Plus"),
        QStringLiteral("iPhone 15 Pro"),
        QStringLiteral("iPhone SE (3rd gen)"),
        QStringLiteral("iPad Pro 13\""),
        QStringLiteral("iPad Pro 11\""),
        QStringLiteral("iPad Air 11\""),
        QStringLiteral("iPad mini (6th gen)"),
        QStringLiteral("Apple Watch Ultra 2 (49mm)"),
        QStringLiteral("Apple Watch Series 10 (46mm)"),
        QStringLiteral("Apple TV 4K"),
        QStringLiteral("Mac"),
    };
    return kDevices;
}

// Matching is case-sensitive and the first hit wins. A name that matches nothing, an empty one
// included, falls through to the phone symbol.
QString SwiftUIPreviewPanel::deviceIcon(const QString& device) {
    if (device.contains(u"iPad")) {
        return QStringLiteral("ipad");
    }
    if (device.contains(u"Mac")) {
        return QStringLiteral("macbook");
    }
    if (device.contains(u"Watch")) {
        return QStringLiteral("applewatch");
    }
    if (device.contains(u"TV")) {
        return QStringLiteral("appletv");
    }
    return QStringLiteral("iphone");
}

SwiftUIPreviewPanel::DynamicTypeSize SwiftUIPreviewPanel::dynamicTypeSizeAt(double position) {
    const double whole = std::trunc(position);
    // The negated test also catches NaN, for which both comparisons are false and the cast below
    // would be undefined. 4.7 truncates to 4 and gives xLarge, 6.9 gives xxxLarge, 7 gives medium,
    // and -0.5 truncates to zero and gives xSmall.
    if (!(whole >= 0 && whole <= 6)) {
        return DynamicTypeSize::medium;
    }
    return static_cast<DynamicTypeSize>(static_cast<int>(whole));
}

SwiftUIPreviewPanel::SwiftUIPreviewPanel(ThemeManager& theme, QString workingDirectory,
                                         QStringList userDerivedDataRoots, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), workingDirectory_(std::move(workingDirectory)),
      service_(std::move(userDerivedDataRoots), clock) {
    setObjectName(QStringLiteral("SwiftUIPreviewPanel"));
    paintPanel(theme_, *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    column->addWidget(rule(theme_, this));
    states_ = new QStackedWidget(this);
    // Pages must be added in the order of ContentState, because follow() switches by those values
    // and contentState() returns the raw index.
    states_->addWidget(makeBuildingPage());
    states_->addWidget(makeFailurePage());
    states_->addWidget(makeImagePage());
    states_->addWidget(makeEmptyPage());
    column->addWidget(states_, 1);
    column->addWidget(makeBottomBar(), 0, Qt::AlignHCenter);

    // Both buttons start the same build. The folder is read at the click, so one set later is
    // used.
    connect(refresh_, &QToolButton::clicked, this, [this] { service_.refreshPreview(workingDirectory_); });
    connect(retry_, &QToolButton::clicked, this, [this] { service_.refreshPreview(workingDirectory_); });
    connect(appearance_, &QToolButton::clicked, this, [this] {
        colorSchemePreview_ = colorSchemePreview_ == ColorSchemePreview::dark ? ColorSchemePreview::light
                                                                              : ColorSchemePreview::dark;
        showSelections();
    });
    // Connected after makeBottomBar() has set the starting value, so that first setValue() does
    // not arrive here.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { setDynamicTypeSizePosition(value); });
    // Either signal can change the page or its text, so both lead to the same full re-read.
    connect(&service_, &PreviewBuildService::stateChanged, this, &SwiftUIPreviewPanel::follow);
    connect(&service_, &PreviewBuildService::lastPreviewFileChanged, this, &SwiftUIPreviewPanel::follow);
    followTheme(theme_, this, [this] { restyle(); });
    // No signal has arrived yet, so the first page has to be chosen by hand.
    follow();
}

QWidget* SwiftUIPreviewPanel::makeToolbar() {
    auto* toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    title_ = label(QStringLiteral("Preview"), Typography::captionSmallSemibold(), toolbar);
    row->addWidget(title_);
    row->addStretch(1);
    device_ = new QToolButton(toolbar);
    device_->setObjectName(QStringLiteral("DeviceMenu"));
    device_->setAutoRaise(true);
    device_->setFont(Typography::captionSmall());
    device_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    device_->setPopupMode(QToolButton::InstantPopup);
    // Parented to the button because setMenu() does not take ownership.
    auto* menu = new QMenu(device_);
    for (const QString& name : devices()) {
        menu->addAction(name, this, [this, name] { setSelectedDevice(name); });
    }
    device_->setMenu(menu);
    row->addWidget(device_);
    // The starting symbol matches the dark default; showSelections() replaces it when the choice
    // changes.
    appearance_ = symbolButton(QStringLiteral("moon.fill"), QStringLiteral("Toggle light/dark"), {}, toolbar);
    appearance_->setObjectName(QStringLiteral("Appearance"));
    row->addWidget(appearance_);
    refresh_ =
        symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh preview"), {}, toolbar);
    refresh_->setObjectName(QStringLiteral("Refresh"));
    row->addWidget(refresh_);
    return toolbar;
}

QWidget* SwiftUIPreviewPanel::makeBuildingPage() {
    auto* page = new QWidget(this);
    QVBoxLayout* column = centredColumn(*page);
    column->addWidget(new Spinner(32, page), 0, Qt::AlignCenter);
    buildingText_ = centredLabel(QStringLiteral("Building preview\u2026"), Typography::bodySmall(), page);
    column->addWidget(buildingText_);
    column->addStretch(1);
    return page;
}

QWidget* SwiftUIPreviewPanel::makeFailurePage() {
    auto* page = new QWidget(this);
    QVBoxLayout* column = centredColumn(*page);
    failureIcon_ = iconLabel(page);
    column->addWidget(failureIcon_);
    failureHeading_ = centredLabel(QStringLiteral("Preview failed"), Typography::bodySmallSemibold(), page);
    column->addWidget(failureHeading_);
    failureText_ = centredLabel({}, Typography::captionSmall(), page);
    failureText_->setObjectName(QStringLiteral("FailureText"));
    failureText_->setContentsMargins(16, 0, 16, 0);
    // Lets the user select and copy the error.
    failureText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(failureText_);
    retry_ = new QToolButton(page);
    retry_->setObjectName(QStringLiteral("Retry"));
    retry_->setText(QStringLiteral("Retry"));
    retry_->setFont(Typography::captionSmall());
    ScaleButtonStyle::apply(*retry_);
    // Centring keeps the button at its own width instead of stretching it across the column.
    column->addWidget(retry_, 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

QWidget* SwiftUIPreviewPanel::makeImagePage() {
    imageScroll_ = new QScrollArea(this);
    imageScroll_->setFrameShape(QFrame::NoFrame);
    // The body grows with the viewport, which keeps a small snapshot centred. It is not shrunk
    // below the fixed-size label plus its margins; past that point the scroll bars appear.
    imageScroll_->setWidgetResizable(true);
    imageScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    imageScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget(imageScroll_);
    body->setAutoFillBackground(false);
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(kImageInset, kImageInset, kImageInset, kImageInset);
    imageLabel_ = new QLabel(body);
    imageLabel_->setObjectName(QStringLiteral("Snapshot"));
    // The shadow is made from the label's painted pixels, so it follows the rounded transparent
    // corners. An alpha of 77 out of 255 is about 30 percent.
    auto* shadow = new QGraphicsDropShadowEffect(imageLabel_);
    shadow->setColor(QColor(0, 0, 0, 77));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 8);
    imageLabel_->setGraphicsEffect(shadow);
    box->addWidget(imageLabel_, 0, Qt::AlignCenter);
    imageScroll_->setWidget(body);
    imageScroll_->viewport()->setAutoFillBackground(false);
    return imageScroll_;
}

QWidget* SwiftUIPreviewPanel::makeEmptyPage() {
    auto* page = new QWidget(this);
    QVBoxLayout* column = centredColumn(*page);
    emptyIcon_ = iconLabel(page);
    column->addWidget(emptyIcon_);
    emptyHeading_ = centredLabel(QStringLiteral("SwiftUI Preview"), Typography::bodySmallSemibold(), page);
    column->addWidget(emptyHeading_);
    // Blank until follow() writes it, and hidden when the service has no file to name.
    foundText_ = centredLabel({}, Typography::captionSmall(), page);
    foundText_->setObjectName(QStringLiteral("FoundPreview"));
    column->addWidget(foundText_);
    hintText_ = centredLabel({}, Typography::captionSmall(), page);
    hintText_->setObjectName(QStringLiteral("EmptyHint"));
    column->addWidget(hintText_);
    column->addStretch(1);
    return page;
}

QWidget* SwiftUIPreviewPanel::makeBottomBar() {
    bottomBar_ = new QWidget(this);
    bottomBar_->setObjectName(QStringLiteral("TextSizeBar"));
    auto* row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    smaller_ = iconLabel(bottomBar_);
    row->addWidget(smaller_);
    slider_ = new QSlider(Qt::Horizontal, bottomBar_);
    slider_->setObjectName(QStringLiteral("TextSize"));
    // Seven steps, one for each DynamicTypeSize from xSmall at 0 to xxxLarge at 6. The casts
    // between slider and enum rely on this match.
    slider_->setRange(0, 6);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setMaximumWidth(200);
    slider_->setMinimumWidth(120);
    slider_->setValue(static_cast<int>(dynamicTypeSize_));
    row->addWidget(slider_);
    larger_ = iconLabel(bottomBar_);
    row->addWidget(larger_);
    return bottomBar_;
}

// The icons are pixmaps with the colour painted in, so a theme change means tinting them again,
// not just setting a text colour.
void SwiftUIPreviewPanel::restyle() {
    const PanelColors colors(theme_);
    setTextColor(*title_, colors.textSecondary);
    setTextColor(*buildingText_, colors.textMuted);
    failureIcon_->setPixmap(IconMap::tinted(QStringLiteral("exclamationmark.triangle"), 32,
                                            Color::accentOrange().resolved(theme_.appearance())));
    setTextColor(*failureHeading_, colors.textPrimary);
    setTextColor(*failureText_, colors.textMuted);
    setTextColor(*retry_, colors.textPrimary);
    emptyIcon_->setPixmap(IconMap::tinted(QStringLiteral("eye.fill"), 36, colors.textMuted));
    setTextColor(*emptyHeading_, colors.textSecondary);
    setTextColor(*foundText_, colors.accent);
    setTextColor(*hintText_, colors.textMuted);
    PanelParts::setBackground(*bottomBar_, colors.bgCard);
    smaller_->setPixmap(IconMap::tinted(QStringLiteral("textformat.size.smaller"),
                                        Typography::micro().pixelSize(), colors.textMuted));
    larger_->setPixmap(IconMap::tinted(QStringLiteral("textformat.size.larger"),
                                       Typography::captionSmall().pixelSize(), colors.textMuted));
    refresh_->setIcon(QIcon(IconMap::tinted(QStringLiteral("arrow.clockwise"),
                                            Typography::captionSmall().pixelSize(), colors.textMuted)));
    // The device and appearance icons are tinted there because their symbols depend on the current
    // choice as well as the theme.
    showSelections();
}

void SwiftUIPreviewPanel::showSelections() {
    // Resolved here too, since the setters call this method without going through restyle().
    const QColor muted = PanelColors(theme_).textMuted;
    const int iconSize = Typography::captionSmall().pixelSize();
    device_->setText(selectedDevice_);
    device_->setIcon(QIcon(IconMap::tinted(deviceIcon(), iconSize, muted)));
    setTextColor(*device_, muted);
    appearance_->setIcon(QIcon(IconMap::tinted(appearanceSymbol(), iconSize, muted)));
    {
        // Without the blocker setValue() would emit valueChanged and re-enter
        // setDynamicTypeSizePosition(). The inner scope lifts it at once, so the user's next move
        // gets through.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(dynamicTypeSize_));
    }
}

// Runs on later returns to the panel as well as the first showing, so a preview file added in the
// meantime can be found.
void SwiftUIPreviewPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!workingDirectory_.isEmpty() && !service_.previewImage() && !service_.buildError()) {
        service_.scanForPreviewFiles(workingDirectory_);
    }
}

void SwiftUIPreviewPanel::setWorkingDirectory(const QString& folder) {
    if (folder == workingDirectory_) {
        return;
    }
    workingDirectory_ = folder;
    service_.scanForPreviewFiles(folder);
    // The hint depends on whether the folder is empty, so it is refreshed here without waiting for
    // a signal from the service.
    follow();
}

// Takes any string, not just a preset, and shows it as given.
void SwiftUIPreviewPanel::setSelectedDevice(const QString& device) {
    selectedDevice_ = device;
    showSelections();
}

QString SwiftUIPreviewPanel::appearanceSymbol() const {
    return colorSchemePreview_ == ColorSchemePreview::dark ? QStringLiteral("moon.fill")
                                                           : QStringLiteral("sun.max.fill");
}

// The slider jumps to the stored step: 4.7 puts the handle at 4, and 9 puts it back at 2 for
// medium.
void SwiftUIPreviewPanel::setDynamicTypeSizePosition(double position) {
    dynamicTypeSize_ = dynamicTypeSizeAt(position);
    showSelections();
}

// The order of the tests is the priority: a running build hides an older error or image, and an
// error hides an image. Nothing is cached, so the snapshot is scaled and rounded again on each
// call that reaches it.
void SwiftUIPreviewPanel::follow() {
    if (service_.isBuilding()) {
        states_->setCurrentIndex(building);
        return;
    }
    if (const std::optional<QString>& error = service_.buildError()) {
        failureText_->setText(*error);
        states_->setCurrentIndex(failure);
        return;
    }
    if (const std::optional<QImage>& snapshot = service_.previewImage()) {
        const QPixmap shown = roundedSnapshot(*snapshot);
        imageLabel_->setPixmap(shown);
        // Ties the label to the picture's exact size, which gives the scroll area a firm extent to
        // centre or scroll.
        imageLabel_->setFixedSize(shown.size());
        states_->setCurrentIndex(image);
        return;
    }
    // Reached with no build, error or image, so the last picture is dropped. The early returns for
    // a build or an error leave it in the label, out of sight.
    imageLabel_->clear();
    if (!service_.lastPreviewFile().isEmpty()) {
        foundText_->setText(QStringLiteral("Found preview: ") + service_.lastPreviewFile());
        foundText_->show();
        hintText_->setText(QStringLiteral("Press Refresh to build preview snapshot"));
    } else {
        foundText_->clear();
        // Hiding takes the line out of the layout, so no gap is left, and it is what
        // emptyStateLines() tests.
        foundText_->hide();
        hintText_->setText(workingDirectory_.isEmpty()
                               ? QStringLiteral("Open a project folder first")
                               : QStringLiteral("No SwiftUI files with #Preview\nor PreviewProvider found"));
    }
    states_->setCurrentIndex(empty);
}

int SwiftUIPreviewPanel::contentState() const {
    return states_->currentIndex();
}

// follow() does not clear this text when a later build succeeds, so check contentState() before
// taking it as current.
QString SwiftUIPreviewPanel::failureText() const {
    return failureText_->text();
}

QStringList SwiftUIPreviewPanel::emptyStateLines() const {
    QStringList lines;
    // isHidden() reflects the hide() and show() calls in follow(). isVisible() would also be false
    // while another page is in front or the panel is off screen. The result has one or two lines,
    // the hint last.
    if (!foundText_->isHidden()) {
        lines.append(foundText_->text());
    }
    lines.append(hintText_->text());
    return lines;
}

} // namespace tolva

#include "moc_preview_panel.cpp"
