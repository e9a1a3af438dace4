#include "tools/credential_values.h"

#include "tools/secret_masking.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace tolva::CredentialValues {

namespace {

// Base64 inside base64 is looked into once more, and no further.
constexpr int kDeepestEncoding = 2;
// Shorter base64 holds no key, token or configuration worth the name.
constexpr qsizetype kShortestEncoded = 24;

std::optional<QByteArray> decoded(const QByteArray& text, QByteArray::Base64Options options) {
    QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(text, options | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

// A JWT's part: base64url without its padding.
std::optional<QByteArray> decodedPart(QStringView part) {
    return decoded(part.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Whether the dot-separated base64url parts are a JSON web token, signed (three
// parts) or encrypted (five): its header is a JSON object naming its algorithm.
bool isWebToken(QStringView candidate) {
    const QList<QStringView> parts = candidate.split(u'.');
    if (parts.size() != 3 && parts.size() != 5) {
        return false;
    }
    const std::optional<QByteArray> header = decodedPart(parts.first());
    if (!header) {
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*header);
    return document.isObject() && (document.object().contains(u"alg") || document.object().contains(u"enc"));
}

bool holdsWebToken(const QString& text) {
    static const QRegularExpression candidate(
        QStringLiteral(R"([A-Za-z0-9_-]{4,}(?:\.[A-Za-z0-9_-]*){2,4})"));
    QRegularExpressionMatchIterator matches = candidate.globalMatch(text);
    while (matches.hasNext()) {
        if (isWebToken(matches.next().capturedView())) {
            return true;
        }
    }
    return false;
}

// A storage account's, a service bus's or a shared access signature's
// connection string: its key is one of its settings.
bool isConnectionString(const QString& text) {
    static const QRegularExpression setting(
        QStringLiteral(R"((?:^|;)\s*(?:AccountKey|SharedAccessKey|SharedAccessSignature)\s*=\s*[^;\s])"),
        QRegularExpression::CaseInsensitiveOption);
    return setting.match(text).hasMatch();
}

// A kubeconfig, in YAML or in JSON: it holds its users' tokens, keys or
// passwords, or the commands that fetch them.
bool isClusterConfiguration(const QString& text) {
    static const QRegularExpression kind(QStringLiteral(R"(\bkind"?\s*:\s*"?Config\b)"));
    static const QRegularExpression users(QStringLiteral(R"re((?:^|[\s{,])"?users"?\s*:)re"));
    return kind.match(text).hasMatch() && users.match(text).hasMatch();
}

// The text base64 stands for, where it is base64 of a text.
std::optional<QString> decodedText(const QString& value) {
    QByteArray compact = value.toLatin1();
    compact.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    if (compact.size() < kShortestEncoded || !std::ranges::all_of(compact, [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                   c == '/' || c == '-' || c == '_' || c == '=';
        })) {
        return std::nullopt;
    }
    const bool url = compact.contains('-') || compact.contains('_');
    const std::optional<QByteArray> bytes =
        decoded(compact, url ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding);
    if (!bytes || bytes->isEmpty()) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(*bytes);
    if (utf8.hasError() || text.contains(QChar(0))) {
        return std::nullopt;
    }
    return text;
}

bool isCredentialText(const QString& text, int depth) {
    if (text.isEmpty()) {
        return false;
    }
    if (holdsWebToken(text) || isConnectionString(text) || isClusterConfiguration(text)) {
        return true;
    }
    // What base64 stood for is looked at as the masking looks at a text: a PEM
    // block, a JSON member named private_key.
    if (depth > 0) {
        bool masked = false;
        SecretMasking::maskText(text, &masked);
        if (masked) {
            return true;
        }
    }
    if (depth < kDeepestEncoding) {
        if (const std::optional<QString> inner = decodedText(text)) {
            return isCredentialText(*inner, depth + 1);
        }
    }
    return false;
}

} // namespace

bool isCredential(const QString& value) {
    return isCredentialText(value, 0);
}

} // namespace tolva::CredentialValues
