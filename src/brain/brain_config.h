#pragma once

#include "core/json_coding.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// The user's switches and numbers for the vault, screen observation, the
// conscience, the daemon, speech and the learning loop.
struct BrainConfig {
    bool vaultEnabled = true;
    bool eyesEnabled = false;
    QStringList eyesIgnoredBundleIDs;
    qint64 eyesCaptureIntervalSeconds = 10;
    bool conscienceEnabled = true;
    bool daemonEnabled = false;
    bool ttsEnabled = false;
    bool learningEnabled = true;
    bool learningNoticesEnabled = true;
    qint64 reflectionEveryNRuns = 5;
    qint64 lessonInjectionCount = 5;
    QString displayName;
    QString voiceIdentifier;
    bool useElevenLabs = false;
    QString elevenLabsKeychainKey = QStringLiteral("elevenlabs-api-key");
    QString elevenLabsVoiceId = QStringLiteral("21m00Tcm4TlvDq8ikWAM");
    QString elevenLabsModelId = QStringLiteral("eleven_turbo_v2_5");

    bool operator==(const BrainConfig&) const = default;
};

// All seventeen keys, sorted (QJsonObject keeps them so).
QJsonObject encodeBrainConfig(const BrainConfig& config);
// The file's form: pretty-printed, one key per line in sorted order.
QByteArray encodeBrainConfigJson(const BrainConfig& config);
// Key by key: a missing or null key takes its default, unknown keys are
// ignored; a known key of another JSON type, or a top level that is not an
// object, fails the whole file.
Decoded<BrainConfig> decodeBrainConfigJson(const QByteArray& bytes);

// The one brain configuration of the process, ~/.tolva/brain.json, read once and
// kept behind a lock. Any thread may read `current()` or save; every consumer
// reads it at the moment of each decision. `changed` follows every save (queued
// to receivers on other threads).
//
// A file that exists but does not decode (not JSON, not an object, a key of the
// wrong type) gives the defaults, is logged with the reason at once and is moved
// aside before the next save, so it stays as it is until something is written;
// one that cannot be moved aside is not written to, and unwritableReason() says
// why. Saves are serialised: the file always ends with the value of the latest
// save.
class BrainConfigStore final : public QObject {
    Q_OBJECT
public:
    explicit BrainConfigStore(QString path, QObject* parent = nullptr);

    // The one store of ~/.tolva/brain.json (as HOME gives it), made on first use.
    static BrainConfigStore& shared();
    // The one store of the file at `path`, made on first use; it lives as long
    // as the process, so everyone who reads one file shares its lock and signal.
    static BrainConfigStore& forPath(const QString& path);
    static QString defaultPath();

    const QString& path() const { return path_; }
    BrainConfig current() const;
    // Makes `config` current at once, then writes the file; false (and logged)
    // when it could not be written.
    bool save(const BrainConfig& config);
    // Writes the current value when nothing is at path().
    void seedIfNeeded();
    // Set while the unreadable file found at start could not be moved aside, so
    // nothing is saved; for the settings screen.
    std::optional<QString> unwritableReason() const;

Q_SIGNALS:
    void changed();

private:
    const QString path_;
    mutable QMutex valueMutex_;
    BrainConfig cached_;
    // Held for the whole write, so writes never interleave.
    QMutex writeMutex_;
    // Why the file found at start could not be read; it is moved aside before
    // the first write, not before, so that the file stays as it is until then.
    std::optional<QString> unreadableReason_;
    // Under valueMutex_.
    std::optional<QString> unwritableReason_;
};

// The settings screen's copy of the configuration: assigning a different value
// saves it; a change saved by anyone else (the daemon switching itself off)
// replaces the copy, so an open screen never writes an older value back.
class BrainConfigModel final : public QObject {
    Q_OBJECT
public:
    explicit BrainConfigModel(BrainConfigStore& store = BrainConfigStore::shared(),
                              QObject* parent = nullptr);

    const BrainConfig& config() const { return config_; }
    void setConfig(const BrainConfig& config);

Q_SIGNALS:
    void configChanged();

private:
    BrainConfigStore& store_;
    BrainConfig config_;
};

} // namespace tolva
