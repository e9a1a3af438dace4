// Reads arbitrary bytes as a language server's message both ways the client
// can: picking the diagnostics out without building the message, and parsing it
// whole. What must hold for any input: no crash or undefined behaviour, and for
// every text the whole parse accepts and the quick reader does not hand back to
// it, the same verdict and the same diagnostics.

#include "devservices/lsp_published_diagnostics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using tolva::PublishedDiagnostics;
using tolva::PublishedDiagnosticsScan;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

QList<tolva::LSPDiagnostic> withoutIds(QList<tolva::LSPDiagnostic> diagnostics) {
    for (tolva::LSPDiagnostic& diagnostic : diagnostics) {
        diagnostic.id = QUuid();
    }
    return diagnostics;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PublishedDiagnostics scanned;
    const PublishedDiagnosticsScan verdict = tolva::scanPublishedDiagnostics(body, scanned);

    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (verdict == PublishedDiagnosticsScan::otherMessage || !document.isObject()) {
        return 0;
    }
    const QJsonObject message = document.object();
    const QJsonValue id = message.value(QStringLiteral("id"));
    const bool isPublish =
        message.value(QStringLiteral("method")).toString() == u"textDocument/publishDiagnostics" &&
        (id.isUndefined() || id.isNull());
    check(isPublish);
    const auto parsed = tolva::publishedDiagnosticsFrom(message.value(QStringLiteral("params")).toObject());
    if (!parsed) {
        check(verdict == PublishedDiagnosticsScan::unusable);
        return 0;
    }
    check(verdict == PublishedDiagnosticsScan::published);
    check(scanned.file == parsed->file);
    check(scanned.version == parsed->version);
    check(withoutIds(scanned.diagnostics) == withoutIds(parsed->diagnostics));
    return 0;
}
