#pragma once

#include "support/event_wait.h"
#include "support/files.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

namespace tolva::test {

// tests/support/fake-file-manager on the test's session bus for the life of the
// object: it owns org.freedesktop.FileManager1 and writes each call it gets to
// `log` as one JSON line (method, uris, startup_id). Meant for a test run under
// tests/support/with-session-bus, where nothing else owns the name.
class FakeFileManager {
public:
    FakeFileManager(QString log, QString ready) : log_(std::move(log)), ready_(std::move(ready)) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {fixturesRoot() + QStringLiteral("/../support/fake-file-manager"), log_, ready_});
    }
    ~FakeFileManager() {
        process_.kill();
        process_.waitForFinished();
    }
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // True once it owns the name.
    bool started() const {
        return waitUntil([this] { return QFileInfo::exists(ready_); });
    }

    QList<QJsonObject> calls() const { return readJsonLines(log_); }

private:
    QString log_;
    QString ready_;
    QProcess process_;
};

} // namespace tolva::test
