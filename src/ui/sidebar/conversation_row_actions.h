#pragma once

#include "core/conversation.h"
#include "engine/conversation_file_panels.h"

#include <QString>
#include <expected>
#include <optional>

namespace tolva {

class ChatCommands;

// Hands a written file to the desktop to share or open.
class ShareFileOpener {
public:
    virtual ~ShareFileOpener() = default;
    // False when no handler could be started.
    virtual bool open(const QString& path) = 0;

    // xdg-open, found through the program table and started detached.
    static ShareFileOpener& xdgOpen();
};

// The desktop's own file dialogs, modal over the active window.
class DesktopFilePanels final : public ConversationFilePanels {
public:
    std::optional<QString> run(const FilePanelRequest& request) override;
    static DesktopFilePanels& shared();
};

struct ConversationRowServices {
    ConversationFilePanels& panels = DesktopFilePanels::shared();
    ShareFileOpener& opener = ShareFileOpener::xdgOpen();
};

// What a sidebar row does with its conversation beyond the view model's
// operations: the two single-conversation exports and sharing. Files are
// written whole or not at all, so an existing file the user chose survives a
// failed export; every failure shows in the sidebar's banner.
class ConversationRowActions {
public:
    ConversationRowActions(ChatCommands& viewModel, ConversationRowServices services = {});

    // Each works on the conversation as it stands now (wholeConversation), not
    // on the row's copy, which may be older and has no messages.
    void exportAsMarkdown(const Conversation& conversation);
    void exportAsTolvaFile(const Conversation& conversation);
    // Writes the Markdown share file and hands it to the desktop; without a
    // handler the user saves it instead. A file that could not be written is
    // never offered.
    void share(const Conversation& conversation);

    // The conversation a row shows, messages included: the one on screen, else
    // the listed one (its messages decoded here, on the calling thread, when
    // they are still in the file), else `shown` itself when it is not listed.
    std::expected<Conversation, QString> wholeConversation(const Conversation& shown) const;

    static std::expected<void, QString> writeMarkdown(const QString& path, const Conversation& conversation);
    static std::expected<void, QString> writeTolvaFile(const QString& path, const Conversation& conversation);

private:
    void reportFailure(const QString& what, const QString& error);
    // wholeConversation(), or none with the failure shown as `what` failed.
    std::optional<Conversation> wholeOrReported(const Conversation& shown, const QString& what);

    ChatCommands& viewModel_;
    ConversationRowServices services_;
};

} // namespace tolva
