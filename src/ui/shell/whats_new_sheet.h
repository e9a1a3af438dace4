#pragma once

#include <QDialog>
#include <QList>
#include <QString>

namespace tolva {

class ThemeManager;

// The What's New sheet, 480 by 640: the mascot and the release line, the
// features in the order given in a list that scrolls between them, and a
// Continue button that dismisses it. Colours follow the theme while it is open.
class WhatsNewSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 640;

    struct Feature {
        // An icon-map key.
        QString icon;
        QString title;
        QString description;
    };

    WhatsNewSheet(const QList<Feature>& features, ThemeManager& theme, QWidget* parent = nullptr);
};

} // namespace tolva
