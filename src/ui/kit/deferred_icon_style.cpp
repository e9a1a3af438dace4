#include "ui/kit/deferred_icon_style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>
#include <optional>

namespace tolva {

namespace {

// Stands for the base style's icon and asks for it the first time anything
// about it is wanted; the icon itself answers from then on.
class DeferredIconEngine final : public QIconEngine {
public:
    // `direction` is what the widget asking was laid out in: the clear button
    // points the other way in a right-to-left field.
    DeferredIconEngine(QPointer<const QStyle> style, QStyle::StandardPixmap standardIcon,
                       std::optional<Qt::LayoutDirection> direction = std::nullopt)
        : style_(std::move(style)), standardIcon_(standardIcon), direction_(direction) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        icon().addFile(fileName, size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    QIcon& icon() {
        if (!icon_) {
            QStyleOption option;
            if (direction_) {
                option.direction = *direction_;
            }
            icon_ = style_ ? style_->standardIcon(standardIcon_, direction_ ? &option : nullptr) : QIcon();
        }
        return *icon_;
    }

    QPointer<const QStyle> style_;
    QStyle::StandardPixmap standardIcon_;
    std::optional<Qt::LayoutDirection> direction_;
    std::optional<QIcon> icon_;
};

} // namespace

DeferredIconStyle::DeferredIconStyle(const QString& key) : QProxyStyle(key) {}

QIcon DeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                      const QWidget* widget) const {
    // Asked for without an option, as the bars do, neither depends on the widget.
    if (!option && (standardIcon == SP_ToolBarHorizontalExtensionButton ||
                    standardIcon == SP_ToolBarVerticalExtensionButton)) {
        return QIcon(new DeferredIconEngine(baseStyle(), standardIcon));
    }
    // Of the option, only the direction picks the icon.
    if (standardIcon == SP_LineEditClearButton) {
        return QIcon(new DeferredIconEngine(baseStyle(), standardIcon,
                                            option ? std::optional(option->direction) : std::nullopt));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

} // namespace tolva
