/*
 * Answers three tools with text: recall from a folder's semantic memory, the embedding of a text,
 * and a summary made of its first sentences. Each run reads its arguments first and returns an
 * "Error:" text when a required one is missing. Registration gives the search the shared vector
 * cache and the embedding tool that cache's server, while the summary works on the text alone.
 */
#include "tools/exec/semantic_tools.h"

#include "brain/semantic_memory_store.h"
#include "core/graphemes.h"
#include "core/standardized_path.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/tool_paths.h"

#include <algorithm>
#include <limits>

namespace tolva {

QString SemanticSearchExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> query = arguments.text(u"query");
    if (!query) {
        return QStringLiteral("Error: missing 'query' parameter");
    }
    const std::optional<QString> directory = arguments.text(u"directory");
    const QString folder =
        directory ? ToolPaths::resolvePath(*directory, context.workingDirectory) : context.workingDirectory;
    // "limit" wins over "top_k", which wins over the default: limit 3 with top_k 8 asks for 3.
    const qint64 limit =
        arguments.wholeNumber(u"limit").value_or(arguments.wholeNumber(u"top_k").value_or(kDefaultLimit));
    if (folder.isEmpty()) {
        return QStringLiteral("Error: no directory specified and no working directory set");
    }
    // The store ranks for a count of zero or more; a negative limit asks for none.
    const int count = int(std::clamp<qint64>(limit, 0, std::numeric_limits<int>::max()));
    // A folder the call names is read where it was judged, by its descriptor's
    // name; the project, named by none, as it stands.
    std::optional<HandedPlace> handed;
    if (directory) {
        std::expected<HandedPlace, QString> opened = HandedPlace::find(context, folder);
        if (!opened) {
            return opened.error();
        }
        // Kept in the outer variable so that the opened place is still held while the store below
        // reads through its name.
        handed.emplace(*std::move(opened));
    }
    const SemanticMemoryStore store(handed ? handed->name() : standardizedPath(folder), Clock::system(),
                                    embedder_, meaning_);
    const SemanticMemoryStore::Recall recall = store.recall(*query, count);
    const QList<SemanticMemoryEntry>& entries = recall.entries;
    if (entries.isEmpty()) {
        return QStringLiteral("No semantic matches found for '") + *query + QStringLiteral("' ") +
               recall.source.description() + QStringLiteral(". Try grep_search for exact text matches.");
    }
    // arg() applies only to the last literal, since the member call binds tighter than +. A query
    // that itself holds "%1" is therefore joined in untouched.
    QString answer =
        QStringLiteral("Semantic search results for '") + *query +
        QStringLiteral("' (%1 matches, %2):\n").arg(entries.size()).arg(recall.source.description());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The stored text is likewise added outside arg(), so a percent sign in it stays as
        // written.
        answer += QStringLiteral("\n%1. [").arg(i + 1) + entries[i].timestamp + QStringLiteral("]\n   ") +
                  Graphemes::prefix(entries[i].text, kShownCharacters) + u'\n';
    }
    return answer;
}

QString GenerateEmbeddingsExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    const std::optional<QString> text = arguments.text(u"text");
    if (!text) {
        return QStringLiteral("Error: missing 'text' parameter");
    }
    // The server is asked first, and the local embedder only when it gives nothing. The source is
    // built from the same result, so the answer names the model that made the vector, or none.
    const std::optional<ServerEmbeddings::Vectors> meant = server_.embed({*text});
    const EmbeddingSource source{meant ? std::optional(meant->model) : std::nullopt};
    const std::optional<QList<float>> vector =
        meant ? std::optional(meant->vectors.first()) : embedder_.embed(*text);
    // An empty vector is treated like a missing one; past this point there is at least one value
    // to print.
    if (!vector || vector->isEmpty()) {
        return QStringLiteral("Generated embedding for text (%1 chars). Sentence embedding not available for "
                              "this input (%2).")
            .arg(Graphemes::count(*text))
            .arg(source.description());
    }
    QStringList values;
    // Shows at most the first ten values, or fewer when the vector is shorter; the dimensions in
    // the answer still count them all.
    for (qsizetype i = 0; i < std::min<qsizetype>(10, vector->size()); ++i) {
        values.append(QString::asprintf("%.6f", double(vector->at(i))));
    }
    return QStringLiteral("Embedding (%1 dimensions, %2): [").arg(vector->size()).arg(source.description()) +
           values.join(QStringLiteral(", ")) + QStringLiteral(", ...]");
}

QStringList SummarizeTextExecutor::sentences(const QString& text) {
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the last character so that text after the final mark becomes a piece too:
    // "Hi. Yes" gives "Hi" at 2 and "Yes" at 7, the size. The size test must stay first in the
    // condition below, as it keeps text[i] in range.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.' || text[i] == u'!' || text[i] == u'?') {
            const QString piece = text.mid(start, i - start).trimmed();
            // Marks in a row leave empty pieces between them, which are dropped: "Wait..." gives
            // only "Wait".
            if (!piece.isEmpty()) {
                pieces.append(piece);
            }
            start = i + 1;
        }
    }
    return pieces;
}

QString SummarizeTextExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    const std::optional<QString> text = arguments.text(u"text");
    if (!text) {
        return QStringLiteral("Error: missing 'text' parameter");
    }
    // A number of sentences, not a cut by length: each full 80 of max_length allows one, so 200
    // gives 2, as does leaving it out.
    const qint64 budget =
        arguments.wholeNumber(u"max_length").transform([](qint64 length) { return length / 80; }).value_or(2);
    const QStringList all = sentences(*text);
    // At least one sentence is asked for, so a max_length of 50, which divides to 0, still gives
    // one. The cap at all.size() keeps first() within the list, also when the text has no
    // sentences. The original marks are gone by now, so "Really? Yes!" comes out as "Really. Yes."
    const QString summary =
        all.first(std::min<qsizetype>(std::max<qint64>(budget, 1), all.size())).join(QStringLiteral(". ")) +
        u'.';
    return QStringLiteral("Summary (%1 chars \u2192 %2 chars):\n")
               .arg(Graphemes::count(*text))
               .arg(Graphemes::count(summary)) +
           summary;
}

QStringList registerSemanticTools(ToolRoutingTable& table, ServerVectorCache& meaning) {
    return table.addAll({
        {QStringLiteral("semantic_search"), std::make_shared<SemanticSearchExecutor>(meaning)},
        {QStringLiteral("generate_embeddings"),
         std::make_shared<GenerateEmbeddingsExecutor>(meaning.server())},
        {QStringLiteral("summarize_text"), std::make_shared<SummarizeTextExecutor>()},
    });
}

} // namespace tolva
