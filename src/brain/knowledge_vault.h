#pragma once

#include "brain/vault_frontmatter.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

struct VaultNote {
    QString title;
    QString type;
    QStringList tags;
    // yyyy-MM-dd.
    QString created;
    QString body;

    bool operator==(const VaultNote&) const = default;

    QString serialized() const;
    // Today in the local time zone, yyyy-MM-dd with ASCII digits.
    static QString today();
    // Lower case, every run of non-alphanumerics one "-", none at the ends, at
    // most 60 characters; "note" when nothing is left.
    static QString slug(const QString& title);
};

// Writes into one vault root, fixed when it is made. GUI thread, or one thread
// at a time.
class VaultStore {
public:
    explicit VaultStore(const QString& workingDirectory);

    const QString& root() const { return root_; }
    // Puts "- <line>" right under "## <section>" of today's daily note, adding
    // the section (or the note) when missing, and gives the note's path. A note
    // that exists but cannot be read as UTF-8 is never replaced: the line is
    // dropped and logged.
    QString appendDailyNote(const QString& section, const QString& line) const;
    // Today's note text with the line added; none when the note (if any) is not
    // UTF-8.
    static std::optional<QString> withLine(const std::optional<QByteArray>& existing, const QString& today,
                                           const QString& section, const QString& line);

private:
    QString root_;
    // The project folder of a project's vault, never made; empty for the global one.
    QString followed_;
};

} // namespace tolva
