#pragma once

#include <QString>
#include <QStringList>

namespace tolva {

// Turns one screen observation into what the user is doing (by the program),
// the entities in the on-screen text (addresses, source files, error words,
// amounts) and the project the file paths point to. Stateless.
class ActivityClassifier {
public:
    struct Result {
        // Empty when none was found.
        QString project;
        // "coding", "browsing", "writing", "comms", "design" or "other".
        QString activity;
        // At most 20.
        QStringList entities;

        bool operator==(const Result&) const = default;
    };

    Result classify(const QString& appName, const QString& bundleId, const QString& text) const;

    // Addresses first, then file names, error words and amounts; no repeats.
    static QStringList extractEntities(const QString& text);
    // The folder holding the first entity with both "/" and "."; empty when none.
    static QString inferProject(const QStringList& entities);
    // The activity of the first fragment found in "<app> <bundle id>", lowercased.
    static QString activityFor(const QString& appName, const QString& bundleId);
};

} // namespace tolva
