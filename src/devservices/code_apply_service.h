#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"
#include "engine/chat_services.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>

namespace tolva {

// Writes a chat code block into a file of the open project and can put the
// file's earlier bytes back. A target is written only where it really lies in
// the project (links followed), so a block naming "../../.bashrc" or a link out
// of the project changes nothing outside it.
class CodeApplyService final : public QObject, public CodeApplyStates {
    Q_OBJECT

public:
    enum class ApplyState { pending, applied, rejected };

    // The project folder (the chat's working directory); empty while none is open.
    using ProjectFolder = std::function<QString()>;

    explicit CodeApplyService(ProjectFolder projectFolder, QObject* parent = nullptr);

    // Writes `code` as UTF-8 to `filePath`, relative paths taken in the project
    // folder; the error is the text the block shows.
    std::expected<void, QString> apply(const QString& blockId, const QString& code, const QString& filePath);
    // Puts back the bytes the file held before the block's last apply, into the
    // very file that apply wrote.
    std::expected<void, QString> undo(const QString& blockId, const QString& filePath);
    void reject(const QString& blockId);

    // Only blocks that were applied, undone or rejected have an entry.
    const QHash<QString, ApplyState>& blockStates() const { return blockStates_; }
    int rejectedBlockCount() const override;

    // {"applied": {}} and the like.
    static QJsonObject encode(ApplyState state);
    static Decoded<ApplyState> decode(const QJsonValue& value);

Q_SIGNALS:
    void blockStatesChanged();

private:
    struct UndoEntry {
        // The real path written, links resolved.
        QString target;
        QByteArray bytes;
    };

    // The real location `filePath` names inside the project, or the refusal.
    std::expected<QString, QString> resolveTarget(const QString& filePath) const;
    void setState(const QString& blockId, ApplyState state);

    ProjectFolder projectFolder_;
    QHash<QString, ApplyState> blockStates_;
    QHash<QString, UndoEntry> undoStack_;
};

template<> struct RawValues<CodeApplyService::ApplyState> {
    static constexpr std::pair<CodeApplyService::ApplyState, std::u16string_view> table[] = {
        {CodeApplyService::ApplyState::pending, u"pending"},
        {CodeApplyService::ApplyState::applied, u"applied"},
        {CodeApplyService::ApplyState::rejected, u"rejected"},
    };
};

} // namespace tolva
