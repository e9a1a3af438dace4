/*
 * Renders a loaded symbol graph as Markdown and caches the text. load must come first: it stores
 * the graph, drops the old summary and signals the change. The first apiSummary call after it
 * builds the text through summaryOf, cuts it to the budget and keeps it for later calls. summaryOf
 * groups the symbols by kind, lists types, then members, then relationships, and caps each list.
 */
#include "devservices/symbol_graph_service.h"

#include "core/graphemes.h"

#include <QHash>
#include <QStringList>
#include <array>

namespace tolva {

namespace {

// The limits on types and members count per kind, not in total: with three member kinds at most
// 150 member lines appear. The excerpt and declaration lengths are counted in graphemes.
constexpr qsizetype kTypesShown = 30;
constexpr qsizetype kMembersShown = 50;
constexpr qsizetype kDocExcerpt = 80;
constexpr qsizetype kDeclarationLength = 100;
constexpr qsizetype kConformancesShown = 20;
constexpr qsizetype kInheritancesShown = 10;
constexpr qint64 kCharactersPerToken = 4;

// The order of these arrays is the order of the sections. A symbol whose kind is in neither array
// is left out of the summary.
const std::array kTypeKinds{u"swift.struct", u"swift.class", u"swift.enum", u"swift.protocol"};
const std::array kMemberKinds{u"swift.method", u"swift.property", u"swift.func"};

// A symbol without an access level counts as internal and is therefore shown.
bool isVisible(const SymbolNode& symbol) {
    const QString access = symbol.accessLevel.value_or(QStringLiteral("internal"));
    return access != u"private" && access != u"fileprivate";
}

// Takes the title, else the last path component, else the precise identifier: ["Shelf", "add(_:)"]
// without a title gives "add(_:)".
QString nameOf(const SymbolNode& symbol) {
    if (symbol.names && symbol.names->title) {
        return *symbol.names->title;
    }
    if (symbol.pathComponents && !symbol.pathComponents->isEmpty()) {
        return symbol.pathComponents->last();
    }
    return symbol.identifier.precise;
}

// The group must not be empty. Its symbols share one kind identifier, so the first can speak for
// all.
QString displayNameOf(const QList<const SymbolNode*>& group) {
    const SymbolNode& first = *group.first();
    return first.kind.displayName.value_or(first.kind.identifier);
}

QString typeLine(const SymbolNode& symbol) {
    QString line = QStringLiteral("- `") + nameOf(symbol) + u'`';
    if (symbol.docComment && symbol.docComment->lines) {
        QStringList texts;
        for (const SymbolNode::DocComment::DocLine& docLine : *symbol.docComment->lines) {
            if (docLine.text) {
                texts.append(*docLine.text);
            }
        }
        // Cutting by graphemes keeps a character made of several code units whole.
        line += QStringLiteral(" — ") + Graphemes::prefix(texts.join(u'\n'), kDocExcerpt);
    }
    return line;
}

QString memberLine(const SymbolNode& symbol) {
    QString text;
    if (symbol.declarationFragments) {
        for (const SymbolNode::DeclarationFragment& fragment : *symbol.declarationFragments) {
            // Spellings are joined with nothing between them, as the fragments bring their own
            // spaces: "func", " ", "add", "()" gives "func add()".
            if (fragment.spelling) {
                text += *fragment.spelling;
            }
        }
    } else {
        text = nameOf(symbol);
    }
    return QStringLiteral("- `") + Graphemes::prefix(text, kDeclarationLength) + u'`';
}

QString summaryOf(const SymbolGraph& graph) {
    // Holds pointers into graph.symbols, so the graph must stay unchanged while they are in use.
    // The hash has no fixed order; the kind arrays supply it, and each group keeps the document's
    // order.
    QHash<QString, QList<const SymbolNode*>> groups;
    for (const SymbolNode& symbol : graph.symbols) {
        groups[symbol.kind.identifier].append(&symbol);
    }
    QStringList lines{QStringLiteral("## Project API Surface: ") + graph.module.name, QString()};
    for (const char16_t* kind : kTypeKinds) {
        const QList<const SymbolNode*> group = groups.value(QString::fromUtf16(kind));
        if (group.isEmpty()) {
            continue;
        }
        lines.append(QStringLiteral("### %1s (%2)").arg(displayNameOf(group)).arg(group.size()));
        for (const SymbolNode* symbol : group.first(std::min(group.size(), kTypesShown))) {
            if (isVisible(*symbol)) {
                lines.append(typeLine(*symbol));
            }
        }
        lines.append(QString());
    }
    for (const char16_t* kind : kMemberKinds) {
        const QList<const SymbolNode*> group = groups.value(QString::fromUtf16(kind));
        // Members are filtered before they are counted and capped: of 70 with 60 visible, the
        // heading says 60 and 50 lines follow.
        QList<const SymbolNode*> kept;
        for (const SymbolNode* symbol : group) {
            if (isVisible(*symbol)) {
                kept.append(symbol);
            }
        }
        if (kept.isEmpty()) {
            continue;
        }
        lines.append(QStringLiteral("### %1s (%2 non-private)").arg(displayNameOf(group)).arg(kept.size()));
        for (const SymbolNode* symbol : kept.first(std::min(kept.size(), kMembersShown))) {
            lines.append(memberLine(*symbol));
        }
        lines.append(QString());
    }
    QList<const SymbolRelation*> conformances;
    QList<const SymbolRelation*> inheritances;
    for (const SymbolRelation& relation : graph.relationships) {
        if (relation.kind == u"conformsTo") {
            conformances.append(&relation);
        } else if (relation.kind == u"inheritsFrom") {
            inheritances.append(&relation);
        }
    }
    if (!conformances.isEmpty() || !inheritances.isEmpty()) {
        lines.append(QStringLiteral("### Relationships"));
        for (const SymbolRelation* relation :
             conformances.first(std::min(conformances.size(), kConformancesShown))) {
            // The fallback is preferred when the document gives one; otherwise the target's
            // identifier is shown as it stands.
            lines.append(QStringLiteral("- conformsTo: ") +
                         relation->targetFallback.value_or(relation->target));
        }
        for (const SymbolRelation* relation :
             inheritances.first(std::min(inheritances.size(), kInheritancesShown))) {
            lines.append(QStringLiteral("- inheritsFrom: ") +
                         relation->targetFallback.value_or(relation->target));
        }
    }
    return lines.join(u'\n');
}

} // namespace

SymbolGraphService& SymbolGraphService::shared() {
    static SymbolGraphService service;
    return service;
}

QString SymbolGraphService::apiSummary(qint64 maxTokens) const {
    if (!cachedGraph_) {
        return QStringLiteral("No symbol graph loaded. Run extractSymbolGraph() first.");
    }
    if (cachedSummary_) {
        return *cachedSummary_;
    }
    QString summary = summaryOf(*cachedGraph_);
    // 500 tokens allow 2000 graphemes, and a negative budget counts as zero. The truncation note
    // is added after the cut, so a shortened text runs past the budget by the note's length.
    const qint64 budget = std::max<qint64>(0, maxTokens) * kCharactersPerToken;
    if (Graphemes::count(summary) > budget) {
        summary = Graphemes::prefix(summary, budget) + QStringLiteral("\n\n... (truncated)");
    }
    cachedSummary_ = summary;
    return summary;
}

void SymbolGraphService::load(SymbolGraph graph) {
    // The name and the count must be read before the graph is moved from below.
    lastExtractedModule_ = graph.module.name;
    symbolCount_ = graph.symbols.size();
    lastError_.reset();
    cachedGraph_ = std::move(graph);
    cachedSummary_.reset();
    // Emitted last, so a directly connected slot that calls apiSummary already gets the new
    // graph's text.
    Q_EMIT changed();
}

} // namespace tolva

#include "moc_symbol_graph_service.cpp"
