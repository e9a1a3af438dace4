#pragma once

#include "brain/server_vector_cache.h"
#include "brain/text_embedder.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/synchronous_tool_executor.h"

#include <QString>
#include <QStringList>

namespace tolva {

// semantic_search: the entries of a project's semantic memory most like the
// query, best first, each with its time and the first 200 characters of its text,
// ranked by the local model server's meaning where it offers an embedding model,
// else by shared words; the answer says which. It searches what was remembered
// of past runs, not the project's files.
class SemanticSearchExecutor final : public SynchronousToolExecutor {
public:
    static constexpr qint64 kDefaultLimit = 5;
    static constexpr qsizetype kShownCharacters = 200;

    // Both must outlive the executor.
    explicit SemanticSearchExecutor(ServerVectorCache& meaning = ServerVectorCache::none(),
                                    const TextEmbedder& embedder = TextEmbedder::local())
        : meaning_(meaning), embedder_(embedder) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    ServerVectorCache& meaning_;
    const TextEmbedder& embedder_;
};

// generate_embeddings: the size and the first ten values of a text's embedding,
// the local model server's where it offers an embedding model, else the lexical
// embedder's; the answer says which. Nothing is stored.
class GenerateEmbeddingsExecutor final : public SynchronousToolExecutor {
public:
    // Both must outlive the executor.
    explicit GenerateEmbeddingsExecutor(const ServerEmbeddings& server = ServerEmbeddings::none(),
                                        const TextEmbedder& embedder = TextEmbedder::local())
        : server_(server), embedder_(embedder) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    const ServerEmbeddings& server_;
    const TextEmbedder& embedder_;
};

// summarize_text: the leading sentences of a text, one per 80 characters of
// "max_length" (at least one), else two. Sentences end at every ".", "!" and "?",
// decimal points and abbreviations included.
class SummarizeTextExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

    // The trimmed, non-empty pieces between the sentence marks.
    static QStringList sentences(const QString& text);
};

// Serves semantic_search, generate_embeddings and summarize_text, the first two
// over the server's vectors of `meaning`; gives the names that were already served.
QStringList registerSemanticTools(ToolRoutingTable& table, ServerVectorCache& meaning);

} // namespace tolva
