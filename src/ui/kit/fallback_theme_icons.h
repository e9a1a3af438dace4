#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tolva {

// One icon theme's own picture of a name, found in its folders as its index lays
// them out. The look-up through the desktop's theme stops at the first theme
// that has the name: where the desktop's has it only as a full-colour picture
// (GNOME's "folder"), the fallback's drawing of the same name is never reached.
// GUI thread only.
class FallbackThemeIcons {
public:
    explicit FallbackThemeIcons(QString theme) : theme_(std::move(theme)) {}

    // The theme's picture of `name`, small sizes first; a null icon when the
    // theme has none, or is not installed.
    QIcon find(const QString& name);

private:
    // The theme's picture folders in every icon search path, the ones nearest
    // the sizes symbols are drawn at first.
    const QStringList& folders();

    QString theme_;
    std::optional<QStringList> folders_;
};

} // namespace tolva
