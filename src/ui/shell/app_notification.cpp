/*
 * Reads one entry from a notification's user information by its exact metatype, folding a missing
 * key, a wrong type and an empty value into a single nullopt for the caller to test.
 */
#include "ui/shell/app_notification.h"

#include <QMetaType>
#include <QVariant>
#include <QVariantList>

namespace tolva::AppNotification {

std::optional<QString> text(const QVariantMap& userInfo, const QString& key) {
    const auto found = userInfo.constFind(key);
    // The type is checked, not converted: a number or a Boolean is no text.
    if (found == userInfo.constEnd() || found->metaType() != QMetaType::fromType<QString>()) {
        return std::nullopt;
    }
    QString value = found->toString();
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<QStringList> textList(const QVariantMap& userInfo, const QString& key) {
    const auto found = userInfo.constFind(key);
    if (found == userInfo.constEnd()) {
        return std::nullopt;
    }
    QStringList list;
    // A QStringList and a QVariantList of strings have different metatypes, so each needs its own
    // branch.
    if (found->metaType() == QMetaType::fromType<QStringList>()) {
        list = found->toStringList();
    } else if (found->metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& element : found->toList()) {
            if (element.metaType() != QMetaType::fromType<QString>()) {
                // Texts already gathered are dropped too: ["a", 3] gives none, not ["a"].
                return std::nullopt;
            }
            list.append(element.toString());
        }
    } else {
        return std::nullopt;
    }
    // Only the list's length counts here: [""] is returned, though text() rejects an empty string.
    if (list.isEmpty()) {
        return std::nullopt;
    }
    return list;
}

} // namespace tolva::AppNotification
