/*
 * Carries conversations between the chat's list and files the user picks: JSON out and in,
 * Markdown out, and a single conversation opened from a file of its own. The panel methods only
 * obtain a path and hand it to the matching export or import method. Exports wait on the spot
 * until the stored conversations are listed; imports put themselves off until then and return.
 * What is read gets unused ids before it is appended, announced, saved and indexed, in that order.
 * Errors travel up as text and end, like successes, in setImportExportMessage().
 */
#include "core/conversation_coding.h"
#include "core/conversation_export.h"
#include "core/json_coding.h"
#include "core/uuid_text.h"
#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"
#include "engine/conversation_list.h"
#include "os/atomic_file.h"
#include "os/tolva_logger.h"

namespace tolva {

namespace {

// Answers each request with no path, which the panel methods take like a cancelled panel: nothing
// is exported or imported.
class NoFilePanels final : public ConversationFilePanels {
public:
    std::optional<QString> run(const FilePanelRequest&) override { return std::nullopt; }
};

// No set and an empty set mean different things: without a set the whole list is returned, with an
// empty one nothing. The result keeps the list's order, and an id that is not listed is passed
// over: from A, B, C the set {C, A, X} selects A, C.
QList<ListedConversation> selectConversations(const ConversationList& conversations,
                                              const std::optional<QSet<QUuid>>& ids) {
    if (!ids) {
        return conversations.snapshot();
    }
    QList<ListedConversation> selected;
    for (const ListedConversation& conversation : conversations) {
        if (ids->contains(conversation.id())) {
            selected.append(conversation);
        }
    }
    return selected;
}

// "1 conversation", "3 conversations".
QString conversationCount(qsizetype count) {
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" conversation") : QStringLiteral(" conversations"));
}

// AtomicFile::read() tells a failed read (an error) from a missing file (success without bytes).
// Both become an error text here, so the readers below have one failure to handle.
std::expected<QByteArray, QString> readImportFile(const QString& path) {
    auto bytes = AtomicFile::read(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    if (!*bytes) {
        return std::unexpected(QStringLiteral("there is no file at %1").arg(path));
    }
    return std::move(**bytes);
}

// A ".tolva" file of a sidebar row holds one conversation, not a list.
std::expected<Conversation, QString> decodeOneConversation(const QJsonValue& object) {
    auto one = decodeConversation(object);
    if (!one) {
        return std::unexpected(one.error().description());
    }
    return std::move(*one);
}

std::expected<QList<Conversation>, QString> readExport(const QString& path) {
    const auto bytes = readImportFile(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    // A top-level object is taken as one conversation, and its decode error is final. Anything
    // else, text that does not parse included, goes on to decodeConversationsJson(), whose error
    // is then the one reported.
    if (const auto parsed = parseJson(*bytes); parsed && parsed->isObject()) {
        auto one = decodeOneConversation(*parsed);
        if (!one) {
            return std::unexpected(one.error());
        }
        return QList<Conversation>{std::move(*one)};
    }
    auto decoded = decodeConversationsJson(*bytes);
    if (!decoded) {
        return std::unexpected(decoded.error().description());
    }
    return std::move(*decoded);
}

// Narrower than readExport(): only a single object is accepted, so a list of conversations is
// refused here with an error.
std::expected<Conversation, QString> readConversationFile(const QString& path) {
    const auto bytes = readImportFile(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    const auto parsed = parseJson(*bytes);
    if (!parsed) {
        return std::unexpected(parsed.error().description());
    }
    if (!parsed->isObject()) {
        return std::unexpected(QStringLiteral("the file holds no conversation"));
    }
    return decodeOneConversation(*parsed);
}

// A conversation whose id is already listed would share its draft, its search
// entry and every lookup by id with the other one; it is given a fresh id.
QList<Conversation> withUnusedIds(QList<Conversation> imported, const ConversationList& listed) {
    QSet<QUuid> taken;
    for (const ListedConversation& conversation : listed) {
        taken.insert(conversation.id());
    }
    for (Conversation& conversation : imported) {
        // A fresh id is tested again like the old one. Each settled id joins the taken ones, so
        // repeats within the import are caught too: of two conversations with id X, unlisted so
        // far, the first keeps X and the second gets a new id.
        while (taken.contains(conversation.id)) {
            conversation.id = QUuid::createUuid();
        }
        taken.insert(conversation.id);
    }
    return imported;
}

} // namespace

QString FilePanelRequest::mimeType() const {
    return allowedType == FileType::json ? QStringLiteral("application/json") : QStringLiteral("text/plain");
}

ConversationFilePanels& ConversationFilePanels::none() {
    static NoFilePanels panels;
    return panels;
}

void ChatViewModel::runExportJSONPanel() {
    const auto path = d_->filePanels_.run({.kind = FilePanelRequest::Kind::save,
                                           .allowedType = FilePanelRequest::FileType::json,
                                           .defaultName = kJSONExportFileName,
                                           .message = QStringLiteral("Export conversations as JSON")});
    if (path) {
        exportConversations(*path);
    }
}

void ChatViewModel::runExportMarkdownPanel(bool onlyCurrent) {
    FilePanelRequest request{.kind = FilePanelRequest::Kind::save,
                             .allowedType = FilePanelRequest::FileType::plainText,
                             .defaultName = kMarkdownExportFileName,
                             .message = QStringLiteral("Export conversations as Markdown")};
    // Left unset for a full export; set but empty, it selects nothing.
    std::optional<QSet<QUuid>> selection;
    if (onlyCurrent) {
        // Taken before the panel runs, so the file holds the conversation its
        // proposed name came from. With none current the export is empty rather
        // than every conversation.
        selection = QSet<QUuid>();
        QString title;
        if (currentConversation_) {
            selection->insert(currentConversation_->id);
            title = currentConversation_->title;
        }
        request.defaultName = sanitizedForFilename(title) + QStringLiteral(".md");
        request.message = QStringLiteral("Export current conversation as Markdown");
    }
    if (const auto path = d_->filePanels_.run(request)) {
        exportConversationsAsMarkdown(*path, selection);
    }
}

void ChatViewModel::runImportPanel() {
    const auto path =
        d_->filePanels_.run({.kind = FilePanelRequest::Kind::open,
                             .allowedType = FilePanelRequest::FileType::json,
                             .message = QStringLiteral("Select a conversations JSON file to import")});
    if (path) {
        importConversations(*path);
    }
}

void ChatViewModel::exportConversations(const QString& path,
                                        const std::optional<QSet<QUuid>>& conversationIds) {
    // All of them means the stored ones too: a rare wait, on a user's request.
    waitForConversationsLoaded();
    const QList<ListedConversation> selected = selectConversations(d_->conversations_, conversationIds);
    // Written like the conversations file: the stored ones copied as they are.
    const auto written = ConversationsFile::writeCopy(path, selected);
    if (!written) {
        qCCritical(TolvaLogger::general).noquote()
            << QStringLiteral("Export failed: %1").arg(written.error());
        setImportExportMessage(QStringLiteral("Export failed: ") + written.error());
        return;
    }
    // Reported like the Markdown export, so an earlier failure message does not
    // stand over a successful export.
    setImportExportMessage(QStringLiteral("Exported ") + conversationCount(selected.size()) +
                           QStringLiteral(" as JSON."));
}

void ChatViewModel::exportConversationsAsMarkdown(const QString& path,
                                                  const std::optional<QSet<QUuid>>& conversationIds) {
    // Has to come before the selection, which would otherwise miss stored conversations not listed
    // yet.
    waitForConversationsLoaded();
    const QList<ListedConversation> selected = selectConversations(d_->conversations_, conversationIds);
    // Each one decoded in turn for its section, and let go again.
    std::optional<QString> unreadable;
    // Returning false gives up the export. `unreadable` tells the two causes apart: it is set when
    // a conversation did not decode and stays unset when the sink refused a piece.
    const auto written = AtomicFile::write(path, [&](const AtomicFile::PieceSink& sink) {
        for (qsizetype i = 0; i < selected.size(); ++i) {
            const auto conversation = selected.at(i).load();
            if (!conversation) {
                unreadable = conversation.error();
                return false;
            }
            // The separator goes ahead of each section but the first, so three conversations get
            // two separators and one gets none.
            if (i > 0 && !sink(kMarkdownExportSeparator.toUtf8())) {
                return false;
            }
            if (!sink(markdownExportSection(*conversation).toUtf8())) {
                return false;
            }
        }
        return true;
    });
    if (!written) {
        // A decode error comes first, since it names what made the callback give up; the writer's
        // own error stands in when there is none.
        const QString error = unreadable.value_or(written.error());
        qCCritical(TolvaLogger::general).noquote()
            << QStringLiteral("Export as Markdown failed: %1").arg(error);
        setImportExportMessage(QStringLiteral("Export failed: ") + error);
        return;
    }
    setImportExportMessage(QStringLiteral("Exported ") + conversationCount(selected.size()) +
                           QStringLiteral(" as Markdown."));
}

QString ChatViewModel::markdownString(const Conversation& conversation) {
    return markdownExportBody(conversation);
}

// All or nothing: when the file cannot be read or decoded, the list is left as it was.
void ChatViewModel::importConversations(const QString& path) {
    // Appended behind the stored conversations, with ids none of them has.
    if (!d_->conversationsLoaded_) {
        // The ids to avoid are known only once the stored conversations are listed, so the call
        // repeats itself then and reads the file only at that point. `path` is captured by value
        // because the caller's string may be gone by that time.
        whenConversationsLoaded(this, [this, path] { importConversations(path); });
        return;
    }
    setImportExportMessage(std::nullopt);
    auto imported = readExport(path);
    if (!imported) {
        setImportExportMessage(QStringLiteral("Import failed: ") + imported.error());
        return;
    }
    const qsizetype count = imported->size();
    // Kept with the ids given here, since the search index below has to use the same ones as the
    // list.
    const QList<Conversation> added = withUnusedIds(std::move(*imported), d_->conversations_);
    d_->conversations_.append(added);
    Q_EMIT conversationsChanged();
    // Comes after the append, because the save takes its snapshot of the list as it is now; it
    // also drops a pending debounce, whose changes go with this save.
    saveConversationsAtOnce();
    // Found by the desktop's search at once, not from the next launch on.
    for (const Conversation& conversation : added) {
        d_->conversationIndexer_.indexConversation(conversation);
    }
    setImportExportMessage(QStringLiteral("Imported ") + conversationCount(count) + u'.');
}

// Like an import of one conversation, but the result is also brought on screen. Opening the same
// file twice lists two conversations, the second under a fresh id, rather than replacing the
// first.
void ChatViewModel::openConversationFile(const QString& path) {
    if (!d_->conversationsLoaded_) {
        whenConversationsLoaded(this, [this, path] { openConversationFile(path); });
        return;
    }
    setImportExportMessage(std::nullopt);
    auto read = readConversationFile(path);
    if (!read) {
        const QString message = QStringLiteral("Could not open the conversation file: ") + read.error();
        qCWarning(TolvaLogger::general).noquote() << message;
        setImportExportMessage(message);
        return;
    }
    const Conversation imported = withUnusedIds({std::move(*read)}, d_->conversations_).first();
    d_->conversations_.append(QList<Conversation>{imported});
    Q_EMIT conversationsChanged();
    saveConversationsAtOnce();
    d_->conversationIndexer_.indexConversation(imported);
    // Selected only once listed. `imported` brings its messages along, so selectConversation()
    // shows it directly instead of decoding it from the file; it also keeps the draft of the
    // conversation being left.
    selectConversation(imported);
    qCInfo(TolvaLogger::general).noquote()
        << QStringLiteral("Showing conversation %1 from a conversation file").arg(uuidText(imported.id));
    setImportExportMessage(QStringLiteral("Opened \u201C") + imported.title + QStringLiteral("\u201D."));
}

} // namespace tolva
