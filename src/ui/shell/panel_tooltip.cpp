/*
 * Builds the tooltip card of a panel tab: a header with icon, name and optional shortcut, a
 * description and a small drawn preview. The constructor creates the child widgets once and ends
 * by colouring them; each later theme change runs the same colouring step again. The card's
 * background and the preview read the palette whenever they paint, so they need only a repaint.
 * Most previews are described as rows of simple pieces and laid out by one routine, two are drawn
 * by hand, and the remaining tabs show their icon.
 */
#include "ui/shell/panel_tooltip.h"

#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace tolva {

namespace {

// One element of a preview row: a bar, a dot, a symbol, a text or a gap.
struct Piece {
    // The kind decides how `symbol` is read: as an icon name for a symbol, as the characters to
    // draw for a text. The other kinds leave it empty.
    enum class Kind { bar, dot, symbol, text, gap } kind;
    double size; // bar width, dot diameter, symbol or text size, gap width
    QColor color;
    QString symbol = {};
};

using Row = std::vector<Piece>;

// Paints one tab's preview and keeps nothing but the tab and a reference to the theme, which must
// outlive it. Colours are worked out anew on each paint, so update() is enough after a theme
// change.
class MiniPreview final : public QWidget {
public:
    MiniPreview(const ThemeManager& theme, PanelTab tab, QWidget* parent)
        : QWidget(parent), theme_(theme), tab_(tab) {
        setObjectName(QStringLiteral("PanelTooltipPreview"));
        setFixedHeight(PanelTooltip::kPreviewHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemePalette palette = theme_.palette();
        MessageRowStyle::paintRoundedRect(painter, rect(), 6, resolve(palette.bgInput().opacity(0.5F)));
        const QColor tm = resolve(palette.textMuted());
        const QColor accent = resolve(palette.effectiveAccent());
        // These two tabs have drawings that do not fit the row model, and they return before
        // rowsFor(), which has no case for them.
        switch (tab_) {
        case PanelTab::preview:
            paintDevice(painter, tm, accent);
            return;
        case PanelTab::simulator:
            paintSimulators(painter, tm);
            return;
        default:
            break;
        }
        const std::vector<Row> rows = rowsFor(tm, accent);
        // No rows means that the tab has no drawing of its own, so its icon stands centred and
        // faint. Returning here also keeps paintRows() from being called with an empty list.
        if (rows.empty()) {
            const QPixmap symbol =
                IconMap::tinted(PanelTabs::icon(tab_), 16, faded(tm, 0.4), devicePixelRatioF());
            if (!symbol.isNull()) {
                // A pixmap's size counts device pixels, while the painter works in logical ones:
                // 32 pixels at a ratio of 2 are 16 wide. Centring with the raw size would shift
                // the icon up and to the left on such screens.
                const QSizeF side = QSizeF(symbol.size()) / symbol.devicePixelRatio();
                painter.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2),
                                   symbol);
            }
            return;
        }
        paintRows(painter, rows);
    }

private:
    QColor resolve(const ThemeColor& color) const { return MessageRowStyle::resolve(color, *this); }
    static QColor faded(QColor color, double opacity) {
        // Multiplies the alpha the colour already has instead of replacing it, so a theme colour
        // at 0.5 faded by 0.4 ends at 0.2.
        color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
        return color;
    }

    // Describes a preview as data, top row first; positions come later, in paintRows(). The muted
    // and accent colours are passed in already resolved, the others are fetched here. A tab
    // without a case gets an empty list, which paintEvent() takes as the sign to draw the icon.
    std::vector<Row> rowsFor(const QColor& tm, const QColor& accent) const {
        const QColor green = resolve(Color::accentGreen());
        const QColor orange = SystemColor::orange();
        const QColor red = SystemColor::red();
        const auto bar = [](double width, const QColor& color) {
            return Piece{Piece::Kind::bar, width, color};
        };
        const auto dot = [](double side, const QColor& color) {
            return Piece{Piece::Kind::dot, side, color};
        };
        const auto symbol = [](const char* name, double size, const QColor& color) {
            return Piece{Piece::Kind::symbol, size, color, QString::fromLatin1(name)};
        };
        const QColor swiftOrange = QColor::fromRgbF(1.0F, 0.45F, 0.25F);
        switch (tab_) {
        case PanelTab::chat:
            return {
                {bar(100, faded(accent, 0.4))}, {bar(140, faded(tm, 0.2))}, {bar(80, faded(accent, 0.4))}};
        case PanelTab::files:
            // The gap of 12 and the spacing of 4 after it indent the two file rows by 16 under the
            // folder, as in a tree.
            return {
                {symbol("folder.fill", 8, resolve(Color::accentOrange())), bar(50, faded(tm, 0.3))},
                {Piece{Piece::Kind::gap, 12, {}}, symbol("swift", 8, swiftOrange), bar(60, faded(tm, 0.3))},
                {Piece{Piece::Kind::gap, 12, {}}, symbol("swift", 8, swiftOrange), bar(45, faded(tm, 0.3))}};
        case PanelTab::git:
            return {{dot(5, green), bar(60, faded(green, 0.3))},
                    {dot(5, orange), bar(80, faded(orange, 0.3))},
                    {dot(5, red), bar(45, faded(red, 0.3))}};
        case PanelTab::logs:
            return {{dot(4, QColor::fromRgbF(0.3F, 0.6F, 1.0F)), bar(110, faded(tm, 0.2))},
                    {dot(4, orange), bar(90, faded(tm, 0.2))},
                    {dot(4, red), bar(70, faded(tm, 0.2))}};
        case PanelTab::terminal:
            // For a text, the 8 is both the font size and the width of the box it is centred in,
            // so it suits a single narrow character such as this one.
            return {{Piece{Piece::Kind::text, 8, green, QStringLiteral("$")}, bar(80, faded(tm, 0.3))},
                    {bar(120, faded(tm, 0.15))},
                    {bar(90, faded(tm, 0.15))}};
        case PanelTab::tests:
            return {{symbol("checkmark.circle.fill", 7, green), bar(70, faded(green, 0.3))},
                    {symbol("checkmark.circle.fill", 7, green), bar(55, faded(green, 0.3))},
                    {symbol("xmark.circle.fill", 7, red), bar(65, faded(red, 0.3))}};
        case PanelTab::spm:
            return {{symbol("shippingbox", 7, orange), bar(70, faded(orange, 0.3))},
                    {symbol("shippingbox", 7, orange), bar(55, faded(orange, 0.3))}};
        case PanelTab::docs:
            return {{symbol("magnifyingglass", 7, tm), bar(90, faded(tm, 0.2))},
                    {bar(140, faded(accent, 0.2))},
                    {bar(100, faded(tm, 0.15))}};
        default:
            return {};
        }
    }

    // Adds the piece sizes and 4 between neighbours: the second files row is 12 + 8 + 60 plus two
    // spacings, 88 in all. A row must hold at least one piece, because size() - 1 is unsigned and
    // would wrap around at zero.
    static double rowWidth(const Row& row) {
        double width = 0;
        for (const Piece& piece : row) {
            width += piece.kind == Piece::Kind::text ? piece.size : piece.size;
        }
        return width + 4.0 * static_cast<double>(row.size() - 1);
    }

    // Container A: rows stacked 3 apart, left-aligned, the block centred.
    void paintRows(QPainter& painter, const std::vector<Row>& rows) const {
        constexpr double kRowHeight = 8;
        constexpr double kSpacing = 3;
        // The widest row sets the width of the block, and all rows start at its left edge. For the
        // files tab the rows measure 62, 88 and 73, so the block is 88 wide and the shorter rows
        // leave their space on the right.
        double blockWidth = 0;
        for (const Row& row : rows) {
            blockWidth = std::max(blockWidth, rowWidth(row));
        }
        // Three rows take 24 + 6 = 30 and two take 16 + 3 = 19. The list must not be empty, for
        // the same unsigned subtraction.
        const double blockHeight =
            kRowHeight * static_cast<double>(rows.size()) + kSpacing * static_cast<double>(rows.size() - 1);
        double y = (height() - blockHeight) / 2;
        const double left = (width() - blockWidth) / 2;
        for (const Row& row : rows) {
            double x = left;
            // Bars, dots and symbols are centred on this line, so pieces of different heights line
            // up within a row.
            const double middle = y + kRowHeight / 2;
            for (const Piece& piece : row) {
                switch (piece.kind) {
                case Piece::Kind::bar: {
                    QPainterPath path;
                    path.addRoundedRect(QRectF(x, middle - 2, piece.size, 4), 2, 2);
                    painter.fillPath(path, piece.color);
                    break;
                }
                case Piece::Kind::dot:
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(piece.color);
                    painter.drawEllipse(QRectF(x, middle - piece.size / 2, piece.size, piece.size));
                    break;
                case Piece::Kind::symbol: {
                    const QPixmap symbol = IconMap::tinted(piece.symbol, static_cast<int>(piece.size),
                                                           piece.color, devicePixelRatioF());
                    if (!symbol.isNull()) {
                        painter.drawPixmap(QPointF(x, middle - piece.size / 2), symbol);
                    } else {
                        // When no pixmap comes back, a dot of the same size and colour takes its
                        // place, and the pieces after it stay where they were.
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(piece.color);
                        painter.drawEllipse(QRectF(x, middle - piece.size / 2, piece.size, piece.size));
                    }
                    break;
                }
                case Piece::Kind::text: {
                    QFont font = MessageRowStyle::systemFont(piece.size, QFont::Bold, true);
                    painter.setFont(font);
                    painter.setPen(piece.color);
                    painter.drawText(QRectF(x, y, piece.size, kRowHeight), Qt::AlignCenter, piece.symbol);
                    break;
                }
                // Draws nothing; the advance below still moves past its width.
                case Piece::Kind::gap:
                    break;
                }
                // Has to add the same 4 that rowWidth() counts, or the block would no longer be
                // centred.
                x += piece.size + 4;
            }
            y += kRowHeight + kSpacing;
        }
    }

    void paintDevice(QPainter& painter, const QColor& tm, const QColor& accent) const {
        const QRectF phone((width() - 22) / 2.0, (height() - 38) / 2.0, 22, 38);
        QPainterPath outline;
        // The half-pixel inset puts the one-pixel pen on whole pixels and keeps the stroke inside
        // the 22 by 38 shape.
        outline.addRoundedRect(phone.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(QPen(faded(tm, 0.3), 1));
        // drawPath() also fills with the current brush, so the brush is cleared to leave the
        // outline hollow.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        QPainterPath screen;
        // An inset of 3 on each side leaves a screen of 16 by 32 within the outline.
        screen.addRoundedRect(phone.adjusted(3, 3, -3, -3), 2, 2);
        painter.fillPath(screen, faded(accent, 0.15));
    }

    void paintSimulators(QPainter& painter, const QColor& tm) const {
        const QColor green = resolve(Color::accentGreen());
        const std::pair<const char*, QColor> devices[] = {{"iphone", green},
                                                          {"ipad", QColor::fromRgbF(0.5F, 0.5F, 0.6F)}};
        const double columnWidth = 14;
        // Two columns of 14 with 8 between them are 36 wide. Each is 20 high: the symbol's 14, a
        // gap of 2 and the dot's 4.
        double x = (width() - (2 * columnWidth + 8)) / 2;
        const double top = (height() - (14 + 2 + 4)) / 2;
        for (const auto& [name, dotColor] : devices) {
            const QPixmap symbol =
                IconMap::tinted(QString::fromLatin1(name), 14, faded(tm, 0.5), devicePixelRatioF());
            if (!symbol.isNull()) {
                painter.drawPixmap(QPointF(x, top), symbol);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(dotColor);
            // The dot begins 5 into the 14-wide column, which centres its width of 4, and 16 down,
            // just below the symbol and the gap. It is drawn even when the symbol could not be
            // loaded.
            painter.drawEllipse(QRectF(x + columnWidth / 2 - 2, top + 16, 4, 4));
            x += columnWidth + 8;
        }
    }

    const ThemeManager& theme_;
    PanelTab tab_;
};

} // namespace

// Every tab has its sentence. The empty string after the switch is reached only by a value outside
// the enumeration.
QString PanelTooltip::description(PanelTab tab) {
    switch (tab) {
    case PanelTab::chat:
        return QStringLiteral("Main conversation view with AI assistant");
    case PanelTab::files:
        return QStringLiteral("Browse and navigate project files");
    case PanelTab::preview:
        return QStringLiteral("Live SwiftUI preview canvas");
    case PanelTab::simulator:
        return QStringLiteral("Manage iOS/watchOS simulators");
    case PanelTab::git:
        return QStringLiteral("Git status, branches, commit & push");
    case PanelTab::tests:
        return QStringLiteral("Discover and run the project's tests");
    case PanelTab::build:
        return QStringLiteral("Build output, errors & live diagnostics");
    case PanelTab::assets:
        return QStringLiteral("Browse asset catalogs & SF Symbols");
    case PanelTab::localization:
        return QStringLiteral("Manage translations & find hardcoded strings");
    case PanelTab::schema:
        return QStringLiteral("View SwiftData & Core Data models");
    case PanelTab::profiling:
        return QStringLiteral("Performance measurements & Instruments");
    case PanelTab::logs:
        return QStringLiteral("System log streaming & crash reports");
    case PanelTab::spm:
        return QStringLiteral("Swift Package Manager dependencies");
    case PanelTab::xcode:
        return QStringLiteral("Xcode project targets & schemes");
    case PanelTab::docs:
        return QStringLiteral("Search Apple developer documentation");
    case PanelTab::terminal:
        return QStringLiteral("Integrated terminal sessions");
    case PanelTab::appstore:
        return QStringLiteral("App Store submission checklist");
    case PanelTab::accessibility:
        return QStringLiteral("Accessibility audit & suggestions");
    case PanelTab::memory:
        return QStringLiteral("Browse & search persistent memory store");
    case PanelTab::learning:
        return QStringLiteral("Lessons, skill proposals & run outcomes");
    }
    return {};
}

// Must stay in step with MiniPreview: true for the two tabs painted by hand and the eight with
// rows in rowsFor(), false for those that fall back to the icon. Nothing ties the two together at
// compile time, so a new drawing has to be entered here as well.
bool PanelTooltip::hasOwnPreview(PanelTab tab) {
    switch (tab) {
    case PanelTab::chat:
    case PanelTab::files:
    case PanelTab::preview:
    case PanelTab::simulator:
    case PanelTab::git:
    case PanelTab::tests:
    case PanelTab::logs:
    case PanelTab::spm:
    case PanelTab::docs:
    case PanelTab::terminal:
        return true;
    default:
        return false;
    }
}

// Gives "Meta+1" for chat and an empty string for build, which the constructor reads as having no
// chip to show.
QString PanelTooltip::shortcutText(PanelTab tab) {
    const std::optional<QString> digit = PanelTabs::shortcut(tab);
    return digit ? QStringLiteral("Meta+") + *digit : QString();
}

PanelTooltip::PanelTooltip(ThemeManager& theme, PanelTab tab, QWidget* parent)
    : QWidget(parent), theme_(theme), tab_(tab) {
    setObjectName(QStringLiteral("PanelTooltip"));
    // Mouse events go to whatever lies beneath, so the tooltip does not take the pointer from the
    // widget it covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    icon_ = new MessageRowGlyph(PanelTabs::icon(tab_), 18, this);
    icon_->setBold(true);
    icon_->setFixedSize(28, 28);
    header->addWidget(icon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    label_ = MessageRowStyle::label(PanelTabs::label(tab_), Typography::bodySmallSemibold(), this);
    names->addWidget(label_);
    const QString shortcut = shortcutText(tab_);
    // Only tabs with a shortcut get a chip, so code that touches `chip_` later has to test it
    // first, as restyle() does.
    if (!shortcut.isEmpty()) {
        chip_ = MessageRowStyle::label(shortcut, Typography::micro(), this);
        chip_->setObjectName(QStringLiteral("ShortcutChip"));
        chip_->setContentsMargins(4, 1, 4, 1);
        names->addWidget(chip_, 0, Qt::AlignLeft);
    }
    header->addLayout(names);
    header->addStretch(1);
    column->addLayout(header);

    description_ = MessageRowStyle::label(description(tab_), Typography::captionSmall(), this, true);
    column->addWidget(description_);
    preview_ = new MiniPreview(theme_, tab_, this);
    column->addWidget(preview_);

    // The effect applies to the card together with its children. The colour is black at 64 of 255,
    // about a quarter opaque, and the offset drops the shadow 4 down.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);

    connect(&theme_, &ThemeManager::changed, this, &PanelTooltip::restyle);
    // Runs after all children exist, because it uses the icon, both labels and the preview without
    // testing them. The size is adjusted last, when the texts are in place.
    restyle();
    adjustSize();
}

void PanelTooltip::restyle() {
    const ThemePalette palette = theme_.palette();
    icon_->setColor(MessageRowStyle::resolve(palette.effectiveAccent(), *this));
    MessageRowStyle::setForeground(*label_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    MessageRowStyle::setForeground(*description_, MessageRowStyle::resolve(palette.textSecondary(), *this));
    if (chip_) {
        MessageRowStyle::setForeground(*chip_, MessageRowStyle::resolve(palette.textMuted(), *this));
        // Starts from the chip's current palette, so only the background role changes.
        QPalette chipColors = chip_->palette();
        chipColors.setColor(QPalette::Window, MessageRowStyle::resolve(palette.bgInput(), *this));
        chip_->setPalette(chipColors);
        // A label does not normally paint its own background; without this the colour set above
        // would not show.
        chip_->setAutoFillBackground(true);
    }
    update();
    preview_->update();
}

void PanelTooltip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemePalette palette = theme_.palette();
    // The inset of half a pixel lets the thin border fall within the widget instead of being cut
    // at its edge.
    MessageRowStyle::paintRoundedRect(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12,
                                      MessageRowStyle::resolve(palette.bgElevated(), *this),
                                      MessageRowStyle::resolve(palette.borderCrisp().opacity(0.5F), *this));
}

} // namespace tolva

#include "moc_panel_tooltip.cpp"
