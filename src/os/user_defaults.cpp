/*
 * Keeps settings as JSON values in memory and saves them as one JSON object in a file. A change
 * updates the map under the mutex, marks it dirty and arms a timer; when that fires, a snapshot
 * goes to a worker thread, which writes the whole file. A flush writes what is still pending on
 * the calling thread, at quit and on destruction. Content that cannot be read or decoded goes to
 * the unreadable-file guard, which is asked again before each write.
 */
#include "os/user_defaults.h"

#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QThread>
#include <cmath>

namespace tolva {

namespace {
// JSON has no type for bytes, so they are stored as base64 in an object with this single key: the
// bytes "hi" become {"data": "aGk="}.
const QString kDataKey = QStringLiteral("data");
}

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : UserDefaults(std::move(filePath), Clock::system(), parent) {}

UserDefaults::UserDefaults(QString filePath, Clock& clock, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), clock_(clock) {
    // One worker keeps the writes in the order their snapshots were taken; with two, an older
    // snapshot could land last and replace a newer one.
    writer_.setMaxThreadCount(1);
    load();
    // Without an application object there is no quit signal to connect to, and the destructor's
    // flush has to do.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &UserDefaults::flush);
    }
}

UserDefaults::~UserDefaults() {
    flush();
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(Paths::configDirectory() + QStringLiteral("/defaults.json"));
    // The shared store outlives the application object; its last changes are
    // written while the application still stands (its folders, its logging), not
    // in the static destructors after it, where a process that never quit through
    // its event loop would otherwise write them.
    [[maybe_unused]] static const bool flushedWithTheApplication = [] {
        qAddPostRoutine([] { standard().flush(); });
        return true;
    }();
    return defaults;
}

// Called from the constructor, so it fills the map without the lock; it leaves the dirty flag
// alone, so loading by itself causes no write.
void UserDefaults::load() {
    AtomicFile::removeStaleTemporaries(filePath_, TolvaLogger::persistence());
    const auto bytes = AtomicFile::read(filePath_);
    if (!bytes) {
        qCWarning(TolvaLogger::general).noquote() << "Cannot read settings:" << bytes.error();
        unreadable_.found(filePath_, bytes.error(), TolvaLogger::general());
        return;
    }
    // A read that succeeds without any content is no error: the store starts empty and nothing is
    // moved aside.
    if (!bytes->has_value()) {
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(**bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        unreadable_.found(filePath_,
                          error.error != QJsonParseError::NoError ? error.errorString()
                                                                  : QStringLiteral("not a JSON object"),
                          TolvaLogger::general());
        return;
    }
    const QJsonObject stored = document.object();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        values_.insert(it.key(), it.value());
    }
}

void UserDefaults::scheduleWrite() {
    // The timer is checked and armed on this object's own thread; a change made elsewhere posts
    // the call there, so it takes effect once that thread's event loop runs.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &UserDefaults::scheduleWrite, Qt::QueuedConnection);
        return;
    }
    // Not moved by later changes: the first unwritten one waits at most the delay.
    if (!writeTimer_ || !writeTimer_->isPending()) {
        writeTimer_ = clock_.schedule(kWriteDelay, [this] { writePending(); });
    }
}

std::optional<UserDefaults::Values> UserDefaults::takePending() {
    QMutexLocker lock(&mutex_);
    if (!dirty_) {
        return std::nullopt;
    }
    // Cleared under the same lock that covers the copy: a change is either in this snapshot or
    // sets the flag again for the next one.
    dirty_ = false;
    // A shallow copy: the next change copies the map's entries, never the texts in
    // them, which a JSON object would copy whole (with every text ever replaced).
    return values_;
}

void UserDefaults::writePending() {
    if (auto snapshot = takePending()) {
        // The worker owns its snapshot and never touches the live map, so settings can change
        // during a write. Building the JSON object happens on the worker too.
        writer_.start([this, snapshot = std::move(*snapshot)] { persist(asObject(snapshot)); });
    }
}

void UserDefaults::flush() {
    writeTimer_.reset();
    const std::optional<Values> snapshot = takePending();
    // An earlier snapshot may still be on its way to the file. Waiting for it first keeps it from
    // finishing after the newer one below, and also means that a flush with nothing pending
    // returns only when handed-over writes are done.
    writer_.waitForDone();
    if (snapshot) {
        persist(asObject(*snapshot));
    }
}

bool UserDefaults::hasPendingWrite() const {
    QMutexLocker lock(&mutex_);
    return dirty_;
}

QJsonObject UserDefaults::asObject(const Values& values) {
    QJsonObject object;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

// Runs on the writer thread, or in flush after waiting for that thread, and uses the
// unreadable-file state without the mutex. A snapshot holds the whole map, so the next one also
// carries a change whose write failed.
void UserDefaults::persist(const QJsonObject& snapshot) {
    if (!unreadable_.cleared(filePath_, TolvaLogger::general())) {
        qCCritical(TolvaLogger::general).noquote() << "Cannot save settings:" << filePath_
                                                   << "cannot be read and could not be moved aside; it is "
                                                      "not overwritten, and the change is kept only "
                                                      "until the application quits";
        return;
    }
    const auto written =
        AtomicFile::write(filePath_, QJsonDocument(snapshot).toJson(QJsonDocument::Indented));
    if (!written) {
        qCWarning(TolvaLogger::general).noquote() << "Cannot save settings:" << written.error();
    }
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.contains(key);
}

// A missing key gives a null value, just as a stored null does; contains() tells the two apart.
QJsonValue UserDefaults::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return values_.value(key);
}

// The typed getters do not convert: the string "true" is no boolean, and a value of another type
// reads like a missing one.
std::optional<bool> UserDefaults::boolean(const QString& key) const {
    const QJsonValue v = value(key);
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QJsonValue v = value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<double> UserDefaults::number(const QString& key) const {
    const QJsonValue v = value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString& key) const {
    const QJsonValue v = value(key);
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // The bound is 2^53, beyond which a double cannot hold every whole number. A stored 3.0 gives
    // 3, while 3.5 gives nothing.
    if (std::trunc(d) != d || std::abs(d) > 9.007199254740992e15) {
        return std::nullopt;
    }
    return v.toInteger();
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const {
    const QJsonValue v = value(key);
    if (!v.isArray()) {
        return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue& element : v.toArray()) {
        // One element of another type rejects the whole list: ["a", 1] gives nothing, not a
        // shortened ["a"].
        if (!element.isString()) {
            return std::nullopt;
        }
        list.append(element.toString());
    }
    return list;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QJsonValue v = value(key);
    if (!v.isObject() || v.toObject().size() != 1 || !v.toObject().value(kDataKey).isString()) {
        return std::nullopt;
    }
    // Strict decoding: a character outside the base64 alphabet fails the read, where the default
    // would skip it and return altered bytes.
    auto decoded = QByteArray::fromBase64Encoding(v.toObject().value(kDataKey).toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional(*decoded) : std::nullopt;
}

void UserDefaults::set(const QString& key, const QJsonValue& value) {
    // Undefined is no JSON value and could not be saved, so it means removal; null is kept as a
    // value.
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    {
        QMutexLocker lock(&mutex_);
        const auto existing = values_.constFind(key);
        // Setting an equal value again neither schedules a write nor emits the signal.
        if (existing != values_.constEnd() && *existing == value) {
            return;
        }
        values_.insert(key, value);
        dirty_ = true;
    }
    // The lock is released by now, so a slot connected to the signal can read or change the store
    // without waiting on its own thread.
    scheduleWrite();
    Q_EMIT valueChanged(key);
}

void UserDefaults::setStringList(const QString& key, const QStringList& value) {
    set(key, QJsonArray::fromStringList(value));
}

void UserDefaults::setData(const QString& key, const QByteArray& value) {
    set(key, QJsonObject{{kDataKey, QString::fromLatin1(value.toBase64())}});
}

void UserDefaults::remove(const QString& key) {
    {
        QMutexLocker lock(&mutex_);
        // Removing an absent key leaves the store clean and sends no signal.
        if (!values_.contains(key)) {
            return;
        }
        values_.remove(key);
        dirty_ = true;
    }
    scheduleWrite();
    Q_EMIT valueChanged(key);
}

} // namespace tolva

#include "moc_user_defaults.cpp"
