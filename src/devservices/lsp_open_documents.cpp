/*
 * Keeps the text, version and holders of each open document and works out which open, change or
 * close the server must be told. Nothing is sent from here: each method updates documents_ and
 * returns the notifications, which the caller has to deliver in the order given. Holders are bits
 * in one number, and an entry exists only while at least one bit is set.
 */
#include "devservices/lsp_open_documents.h"

#include "core/code_point_order.h"

#include <algorithm>

namespace tolva {

namespace {

unsigned bit(LspOpenDocuments::Holder holder) {
    return static_cast<unsigned>(holder);
}

} // namespace

std::optional<LspOpenDocuments::Change> LspOpenDocuments::hold(const QString& path, Holder holder,
                                                               const QString& languageId, const QString& text,
                                                               quint64 read) {
    const auto found = documents_.find(path);
    if (found == documents_.end()) {
        documents_.insert(path, Document{bit(holder), languageId, 1, text, read});
        return Change{Change::Kind::open, path, languageId, 1, text};
    }
    found->holders |= bit(holder);
    if (read < found->read) {
        return std::nullopt;
    }
    // Noted even when the text turns out the same, so that an older read ending later cannot bring
    // back its text.
    found->read = read;
    if (found->text == text) {
        return std::nullopt;
    }
    found->text = text;
    ++found->version;
    return Change{Change::Kind::change, path, found->languageId, found->version, text};
}

std::optional<LspOpenDocuments::Change> LspOpenDocuments::release(const QString& path, Holder holder) {
    const auto found = documents_.find(path);
    if (found == documents_.end() || (found->holders & bit(holder)) == 0) {
        return std::nullopt;
    }
    // With both holders the bits are 3: releasing agentRun leaves 2 and returns nothing, then
    // releasing viewer leaves 0 and returns the close.
    found->holders &= ~bit(holder);
    if (found->holders != 0) {
        return std::nullopt;
    }
    // Built before the erase, which ends the entry that found points to.
    Change closed{Change::Kind::close, path, found->languageId, found->version, {}};
    documents_.erase(found);
    return closed;
}

QList<LspOpenDocuments::Change> LspOpenDocuments::releaseAll(Holder holder) {
    // Paths are gathered first because release erases from the hash being walked here.
    QStringList paths;
    for (auto document = documents_.cbegin(); document != documents_.cend(); ++document) {
        if ((document->holders & bit(holder)) != 0) {
            paths.append(document.key());
        }
    }
    std::ranges::sort(paths, codePointLess);
    QList<Change> closed;
    for (const QString& path : std::as_const(paths)) {
        if (auto change = release(path, holder)) {
            closed.append(std::move(*change));
        }
    }
    return closed;
}

QList<LspOpenDocuments::Change> LspOpenDocuments::reopenAll() const {
    QList<Change> opens;
    for (auto document = documents_.cbegin(); document != documents_.cend(); ++document) {
        // The version goes on from where it was, so a document at version 3 is opened as 3, not 1.
        opens.append(Change{Change::Kind::open, document.key(), document->languageId, document->version,
                            document->text});
    }
    std::ranges::sort(opens, codePointLess, &Change::path);
    return opens;
}

std::optional<int> LspOpenDocuments::version(const QString& path) const {
    const auto found = documents_.constFind(path);
    return found == documents_.constEnd() ? std::nullopt : std::optional(found->version);
}

bool LspOpenDocuments::isHeldBy(const QString& path, Holder holder) const {
    const auto found = documents_.constFind(path);
    return found != documents_.constEnd() && (found->holders & bit(holder)) != 0;
}

} // namespace tolva
