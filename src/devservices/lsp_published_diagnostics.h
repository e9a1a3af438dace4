#pragma once

#include "core/lsp_diagnostic.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// What one publishDiagnostics notification says: the file (the local path of its
// address) and what is wrong in it, empty when nothing is.
struct PublishedDiagnostics {
    QString file;
    QList<LSPDiagnostic> diagnostics;
    // The version of the document they were made for, where the server says.
    std::optional<int> version;
};

// The local path of a "file:" address; any other address percent-decoded as it
// stands.
QString filePathOfUri(const QString& uri);
// One diagnostic of a notification; none when it lacks a usable start or message.
std::optional<LSPDiagnostic> diagnosticFrom(const QJsonValue& value, const QString& file);
// A notification's parameters; none when they hold no address or a list with
// anything but objects in it.
std::optional<PublishedDiagnostics> publishedDiagnosticsFrom(const QJsonObject& params);

// How a message body reads as a publishDiagnostics notification.
enum class PublishedDiagnosticsScan {
    // Another message, or one this reader does not take (not JSON, or JSON
    // in a form only the whole parse accepts): read it as a whole.
    otherMessage,
    // The notification, with parameters `publishedDiagnosticsFrom` refuses.
    unusable,
    published,
};

// Reads a message as a publishDiagnostics notification, taking only the members
// the client keeps and stepping over the rest (servers attach large data). It
// gives what `publishedDiagnosticsFrom` gives for the parsed message.
PublishedDiagnosticsScan scanPublishedDiagnostics(QByteArrayView body, PublishedDiagnostics& published);

} // namespace tolva
