#pragma once

#include "core/raw_enum.h"
#include "os/date.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

// Where a memory lives: the session in memory only, the project in
// <project>/.tolva/memory.sqlite, the global tier in ~/.tolva/memory.sqlite.
// Wherever all three are visited, it is in this order.
enum class MemoryTier { session, project, global };

template<> struct RawValues<MemoryTier> {
    static constexpr std::pair<MemoryTier, std::u16string_view> table[] = {
        {MemoryTier::session, u"session"},
        {MemoryTier::project, u"project"},
        {MemoryTier::global, u"global"},
    };
};

// A memory's weight in search; pinned memories are never pruned. Ordered by
// their stored numbers.
enum class MemoryImportance { low = 0, normal = 1, high = 2, pinned = 3 };

// One remembered text. Two entries are the same memory when their ids are
// equal, whatever else they hold.
struct AdvancedMemoryEntry {
    QUuid id;
    MemoryTier tier = MemoryTier::session;
    Date timestamp;
    QString content;
    QStringList tags;
    MemoryImportance importance = MemoryImportance::normal;
    // How often a search has returned it.
    qint64 accessCount = 0;
    // When a search last returned it; the timestamp until then.
    Date lastAccessed;
    // The text form of the conversation's id.
    std::optional<QString> conversationId;
    // The embedding of the content; none when it had none.
    std::optional<QList<float>> vector;

    bool operator==(const AdvancedMemoryEntry& other) const { return id == other.id; }
};

// One hit of a search: the entry as it was before the search counted it, its
// relevance and the raw text of its tier.
struct MemorySearchResult {
    AdvancedMemoryEntry entry;
    float score = 0;
    QString source;
};

} // namespace tolva
