#pragma once

#include <QString>
#include <optional>

namespace tolva {

// What the import and export ask of the interface: one modal file panel.
struct FilePanelRequest {
    enum class Kind { save, open };
    enum class FileType { json, plainText };

    Kind kind = Kind::save;
    // The only type the panel offers; an open panel takes one file, no folders.
    FileType allowedType = FileType::json;
    // The name a save panel proposes; empty for an open panel.
    QString defaultName;
    // The line the panel shows above its file list.
    QString message;

    bool operator==(const FilePanelRequest&) const = default;

    // "application/json" or "text/plain", for the panel's type filter.
    QString mimeType() const;
};

// The interface's file panels. A panel runs modally and gives the path the user
// confirmed; none when the user cancelled.
class ConversationFilePanels {
public:
    virtual ~ConversationFilePanels() = default;

    virtual std::optional<QString> run(const FilePanelRequest& request) = 0;

    // Shows nothing and confirms nothing.
    static ConversationFilePanels& none();
};

} // namespace tolva
