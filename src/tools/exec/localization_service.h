#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace tolva {

// One localizable string of a project.
struct LocalizationEntry {
    enum class EntryState { translated, needsReview, missing, stale };

    // The key, as `key`.
    QString id;
    QString key;
    // In the source language; the key itself when that has no value.
    QString baseValue;
    // Locale to its plain value.
    QMap<QString, QString> translations;
    QString comment;
    EntryState state = EntryState::translated;

    bool operator==(const LocalizationEntry&) const = default;
};

// The project's localizable strings and the user-visible literals that bypass
// them, read only. Static, blocking and stateless: for worker threads.
class LocalizationService {
public:
    LocalizationService() = delete;

    // A Text("...") literal written straight into a source line.
    struct HardcodedString {
        QUuid id;
        // Relative to the scanned folder.
        QString file;
        // From 1.
        qint64 line = 0;
        QString text;
    };

    struct Catalog {
        // The String Catalog read, or empty when there is none.
        QString catalogPath;
        QList<LocalizationEntry> entries;
        // Sorted by code point; "en" alone unless a catalog was read.
        QStringList locales;
    };

    // The first String Catalog (.xcstrings) of the walk (names sorted; .build,
    // node_modules and .git not entered); without a usable one, the entries of
    // en.lproj/Localizable.strings. An entry is missing when some locale of the
    // catalog has no plain value for it.
    static Catalog findAndParse(const QString& dir);
    // Text("...") literals of .swift files (Tests folders not entered either) on
    // lines without String(localized: or LocalizedStringKey, not commented out;
    // one per line, at least two characters, not only digits and full stops.
    static QList<HardcodedString> scanForHardcodedStrings(const QString& dir);
};

} // namespace tolva
