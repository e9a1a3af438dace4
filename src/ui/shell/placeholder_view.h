#pragma once

#include "ui/kit/theme_color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/theme_palette.h"

#include <QString>
#include <QWidget>

class QPaintEvent;

namespace tolva {

// Stands in for a view that is not built yet: it fills its region with a theme
// surface and names the view it stands for (its object name too), so the
// window's arrangement can be seen and tested before the view exists.
class PlaceholderView final : public QWidget {
    Q_OBJECT

public:
    using Surface = ThemeColor (ThemePalette::*)() const;

    PlaceholderView(const QString& viewName, ThemeManager& themeManager, Surface surface,
                    QWidget* parent = nullptr);

    QString viewName() const { return objectName(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& themeManager_;
    Surface surface_;
};

} // namespace tolva
