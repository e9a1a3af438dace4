#pragma once

#include "ui/kit/theme_manager.h"

#include <QWidget>

namespace tolva {

// The Account tab: one card saying there are no accounts and where the keys live.
class AccountTab final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kExplanation =
        QStringLiteral("Tolva has no accounts. You bring your own API keys — they live in the system keyring "
                       "and are managed "
                       "per provider in the Providers tab.");

    explicit AccountTab(ThemeManager& theme, QWidget* parent = nullptr);
};

} // namespace tolva
