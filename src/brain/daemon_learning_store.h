#pragma once

#include "os/unreadable_file.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace tolva {

// How often the daemon finished each kind of goal, kept in
// ~/.tolva/daemon-learning.json: read once, at first use, and rewritten whole
// (pretty-printed, member names sorted) after every record. A file that cannot be
// decoded is moved aside before the first write, so its data is never lost. GUI
// thread, or one thread at a time.
class LearningStore {
public:
    struct Record {
        qint64 attempts = 0;
        qint64 successes = 0;
        // Seconds.
        double totalDuration = 0;

        bool operator==(const Record&) const = default;
    };

    // `path` absent: ~/.tolva/daemon-learning.json as HOME gives it now. Reads nothing.
    explicit LearningStore(std::optional<QString> path = std::nullopt);

    static QString defaultPath();
    const QString& path() const { return path_; }

    // One attempt more under `key`; saves the file.
    void record(const QString& key, bool success, double durationSeconds);
    qint64 attempts(const QString& key);
    // successes / attempts; 0 without an attempt.
    double successRate(const QString& key);
    std::optional<Record> recordFor(const QString& key);

    // The file's form; none when a member is missing or of the wrong type.
    static std::optional<QMap<QString, Record>> decode(const QByteArray& bytes);
    static QByteArray encode(const QMap<QString, Record>& records);

private:
    void load();
    void save();

    QMap<QString, Record> records_;
    bool loaded_ = false;
    QString path_;
    UnreadableFile unreadable_;
};

} // namespace tolva
