/*
 * Keeps the attempt counts in a map that is filled from a JSON file and written back to it.
 * Lookups by key and record() go through load() first, which reads the file at most once. record()
 * changes the map in memory and then has save() write all of it. decode() and encode() are the two
 * directions of the file's form and touch no member. A file that fails to read or decode is noted
 * in unreadable_, which save() must get cleared before it writes.
 */
#include "brain/daemon_learning_store.h"

#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace tolva {

namespace {

const QString kAttempts = QStringLiteral("attempts");
const QString kSuccesses = QStringLiteral("successes");
const QString kTotalDuration = QStringLiteral("totalDuration");

// An integer member: a JSON number without a fraction.
std::optional<qint64> integerMember(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Up to 9.0e15, just below 2^53 (about 9.007e15), a double holds whole numbers exactly, so the
    // cast neither rounds nor overflows. 3.0 gives 3; 2.5 and 1e16 give none.
    if (number != std::floor(number) || std::abs(number) > 9.0e15) {
        return std::nullopt;
    }
    return qint64(number);
}

} // namespace

LearningStore::LearningStore(std::optional<QString> path) : path_(path.value_or(defaultPath())) {}

QString LearningStore::defaultPath() {
    return Paths::tolvaHome() + QStringLiteral("/daemon-learning.json");
}

std::optional<QMap<QString, LearningStore::Record>> LearningStore::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    QMap<QString, Record> records;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isObject()) {
            return std::nullopt;
        }
        const QJsonObject member = it.value().toObject();
        const auto attempts = integerMember(member, kAttempts);
        const auto successes = integerMember(member, kSuccesses);
        const QJsonValue duration = member.value(kTotalDuration);
        // One bad entry rejects the whole map instead of being skipped, so load() notes the file
        // as unreadable and the next save does not quietly drop that entry.
        if (!attempts || !successes || !duration.isDouble()) {
            return std::nullopt;
        }
        records.insert(it.key(), Record{*attempts, *successes, duration.toDouble()});
    }
    return records;
}

QByteArray LearningStore::encode(const QMap<QString, Record>& records) {
    // QJsonObject keeps its members sorted, at every level.
    QJsonObject root;
    for (auto it = records.begin(); it != records.end(); ++it) {
        // A decoded file may hold an entry without attempts; it goes at the next save.
        if (it->attempts < 1) {
            continue;
        }
        root.insert(it.key(), QJsonObject{{kAttempts, it->attempts},
                                          {kSuccesses, it->successes},
                                          {kTotalDuration, it->totalDuration}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void LearningStore::load() {
    // Set before the read, so a failed read is not tried again and later calls work on the map in
    // memory.
    if (std::exchange(loaded_, true)) {
        return;
    }
    AtomicFile::removeStaleTemporaries(path_, TolvaLogger::brain());
    const auto bytes = AtomicFile::read(path_);
    if (!bytes) {
        unreadable_.found(path_, bytes.error(), TolvaLogger::brain());
        return;
    }
    if (!bytes->has_value()) {
        return;
    }
    if (auto decoded = decode(**bytes)) {
        records_ = *std::move(decoded);
    } else {
        unreadable_.found(path_, QStringLiteral("not a map of daemon statistics"), TolvaLogger::brain());
    }
}

void LearningStore::save() {
    // On failure the file stays as it is. The counts remain in records_, and the next record()
    // tries to save them all again.
    if (!unreadable_.cleared(path_, TolvaLogger::brain())) {
        qCWarning(TolvaLogger::brain, "Learning store save failed: %s could not be moved aside",
                  qUtf8Printable(path_));
        return;
    }
    if (const auto written = AtomicFile::write(path_, encode(records_)); !written) {
        qCWarning(TolvaLogger::brain, "Learning store save failed: %s", qUtf8Printable(written.error()));
    }
}

void LearningStore::record(const QString& key, bool success, double durationSeconds) {
    // Must come before the change: a later load() would replace records_ with the file's content
    // and lose this attempt.
    load();
    Record& entry = records_[key];
    entry.attempts += 1;
    entry.successes += success ? 1 : 0;
    entry.totalDuration += durationSeconds;
    save();
}

std::optional<LearningStore::Record> LearningStore::recordFor(const QString& key) {
    load();
    const auto found = records_.constFind(key);
    return found == records_.cend() ? std::nullopt : std::optional(*found);
}

qint64 LearningStore::attempts(const QString& key) {
    return recordFor(key).value_or(Record{}).attempts;
}

double LearningStore::successRate(const QString& key) {
    const Record entry = recordFor(key).value_or(Record{});
    // 2 successes in 3 attempts give about 0.67. An unknown key arrives here as an empty record,
    // so the test also prevents a division by zero.
    return entry.attempts < 1 ? 0.0 : double(entry.successes) / double(entry.attempts);
}

} // namespace tolva
