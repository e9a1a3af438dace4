#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// The documents the language-server client has open, and who holds each: the
// agent's current run, the user's viewer, or both. A document is open while
// anyone holds it; each new text of it is a new version.
class LspOpenDocuments {
public:
    enum class Holder : unsigned { agentRun = 1, viewer = 2 };

    // A notification the server is owed.
    struct Change {
        enum class Kind { open, change, close };
        Kind kind = Kind::open;
        QString path;
        QString languageId;
        int version = 0;
        QString text;

        bool operator==(const Change&) const = default;
    };

    // `holder` holds `path` with its text as now read: an open for a document
    // not yet open, a change when its text differs from the last one sent,
    // nothing when it is the same. `read` numbers the reading of the file: the
    // file's reads run at once and may end out of turn, and the text of a read
    // begun before the one the document was last given is older, so then only
    // the holder is taken.
    std::optional<Change> hold(const QString& path, Holder holder, const QString& languageId,
                               const QString& text, quint64 read);
    // A close once nobody holds `path` any more.
    std::optional<Change> release(const QString& path, Holder holder);
    // Releases everything `holder` holds, in path order.
    QList<Change> releaseAll(Holder holder);
    // An open, at its current version and text, for every open document in path
    // order: what a server that has just started is told.
    QList<Change> reopenAll() const;
    void clear() { documents_.clear(); }

    bool isOpen(const QString& path) const { return documents_.contains(path); }
    // The version of the text last given for `path`; none while it is closed.
    std::optional<int> version(const QString& path) const;
    // The open documents' paths, in no order.
    QStringList paths() const { return documents_.keys(); }
    bool isHeldBy(const QString& path, Holder holder) const;

private:
    struct Document {
        unsigned holders = 0;
        QString languageId;
        int version = 0;
        QString text;
        quint64 read = 0;
    };

    QHash<QString, Document> documents_;
};

} // namespace tolva
