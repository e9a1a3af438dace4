#pragma once

#include "core/json_coding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// The symbol-graph document the compiler's extractor writes for one module, as
// far as Tolva reads it. Decoding is all or nothing: a missing required key or a
// value of the wrong type anywhere fails the whole document. Keys not declared
// here are ignored; an explicit null is an absent optional.
struct SymbolGraphVersion {
    std::optional<qint64> major;
    std::optional<qint64> minor;
    std::optional<qint64> patch;
};

struct SymbolGraphMetadata {
    std::optional<SymbolGraphVersion> formatVersion;
    std::optional<QString> generator;
};

struct SymbolPlatform {
    struct PlatformOS {
        std::optional<QString> name;
        std::optional<SymbolGraphVersion> minimumVersion;
    };
    std::optional<PlatformOS> operatingSystem;
    std::optional<QString> architecture;
};

struct SymbolGraphModule {
    QString name;
    std::optional<SymbolPlatform> platform;
};

struct SymbolNode {
    struct SymbolIdentifier {
        QString precise;
        std::optional<QString> interfaceLanguage;
    };
    struct SymbolKind {
        QString identifier;
        std::optional<QString> displayName;
    };
    struct DeclarationFragment {
        std::optional<QString> kind;
        std::optional<QString> spelling;
        std::optional<QString> preciseIdentifier;
    };
    struct SymbolNames {
        std::optional<QString> title;
        std::optional<QList<DeclarationFragment>> subHeading;
    };
    struct DocComment {
        struct DocLine {
            std::optional<QString> text;
        };
        std::optional<QList<DocLine>> lines;
    };
    struct SymbolLocation {
        struct Position {
            std::optional<qint64> line;
            std::optional<qint64> character;
        };
        std::optional<QString> uri;
        std::optional<Position> position;
    };

    SymbolIdentifier identifier;
    SymbolKind kind;
    std::optional<QList<QString>> pathComponents;
    std::optional<SymbolNames> names;
    std::optional<DocComment> docComment;
    std::optional<QList<DeclarationFragment>> declarationFragments;
    std::optional<QString> accessLevel;
    std::optional<SymbolLocation> location;
};

struct SymbolRelation {
    QString source;
    QString target;
    QString kind;
    std::optional<QString> targetFallback;
};

struct SymbolGraph {
    std::optional<SymbolGraphMetadata> metadata;
    SymbolGraphModule module;
    QList<SymbolNode> symbols;
    QList<SymbolRelation> relationships;

    static Decoded<SymbolGraph> decode(const QByteArray& json);
    static Decoded<SymbolGraph> decode(const QJsonValue& value);
    // Optional fields that hold nothing are left out.
    QJsonObject encode() const;
};

} // namespace tolva
