#pragma once

#include <QDialog>
#include <QList>
#include <QString>

namespace tolva {

// The What's New sheet: the features in the order given, and a button that
// dismisses it.
class WhatsNewSheet : public QDialog {
    Q_OBJECT

public:
    struct Feature {
        // An icon-map key.
        QString icon;
        QString title;
        QString description;
    };

    explicit WhatsNewSheet(const QList<Feature>& features, QWidget* parent = nullptr);
};

} // namespace tolva
