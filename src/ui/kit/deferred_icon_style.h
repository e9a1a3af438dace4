#pragma once

#include <QProxyStyle>

namespace tolva {

// The application's style with the tool bar extension buttons' and the line
// edit clear button's icons loaded when first drawn or measured instead of when
// asked for. The base style makes them from image files of no named format, and
// reading such a file has Qt ask every image format plugin whether it can,
// which loads them all; a menu bar asks for one as it is made, before the
// window's first frame, and shows it only when its menus do not fit, and a
// search field asks for its clear button while the splash is up, and shows it
// only once something is typed. Everything else is the base style's.
class DeferredIconStyle final : public QProxyStyle {
public:
    // `key` names the base style, as QStyleFactory knows it.
    explicit DeferredIconStyle(const QString& key);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace tolva
