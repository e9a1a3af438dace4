#pragma once

#include "core/cancellation_token.h"

#include <QCoroTask>
#include <QString>

namespace tolva {

// Brings the language server's diagnostics up to the files' present text. A
// server publishes for a document some time after it is opened or changed, and
// clears them when it is closed: what it published before then would call a
// broken file clean. GUI thread only.
class LSPDiagnosticsRefresh {
public:
    enum class Outcome {
        // Published for the text the documents have now.
        current,
        // The server had not published for it when the wait's bound ran out, or
        // the wait was cancelled.
        timedOut,
        // No server runs or is coming for the file (none fits the project, the
        // file lies outside it or is of no language the server reads).
        notServed,
    };

    // Larger files are no source a server is handed: it would hold every byte.
    static constexpr qint64 kMaxDocumentBytes = qint64(8) * 1024 * 1024;

    virtual ~LSPDiagnosticsRefresh() = default;

    // The file at the absolute, clean `path` with `text` as just read: opened for
    // the agent's run, or changed when its text differs, and awaited until the
    // server has published for that text.
    virtual QCoro::Task<Outcome> refresh(QString path, QString text, CancellationToken cancellation) = 0;
    // Awaits the diagnostics of every open document's present text, the reads of
    // files the run has touched included.
    virtual QCoro::Task<Outcome> settle(CancellationToken cancellation) = 0;

    // Serves nothing.
    static LSPDiagnosticsRefresh& none();
};

} // namespace tolva
