/*
 * Exports or shares one conversation: it fetches the conversation with its messages, gets a path
 * from a dialog or writes a share file, and reports what went wrong. Errors travel as
 * std::expected up to reportFailure, which logs them and sets the message on ChatCommands, while a
 * cancelled dialog ends silently. The dialog and the opener are reached through interfaces held by
 * reference, so whatever is passed in must outlive the actions object; the defaults live as long
 * as the process.
 */
#include "ui/sidebar/conversation_row_actions.h"

#include "core/conversation_export.h"
#include "engine/chat_commands.h"
#include "engine/conversation_list.h"
#include "os/atomic_file.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QProcess>

namespace tolva {

namespace {

class XdgOpen final : public ShareFileOpener {
public:
    // True means that the process was launched, not that an application took the file: it runs
    // detached and its exit code is not awaited.
    bool open(const QString& path) override {
        const std::optional<QString> program = ProgramPaths::shared().resolve(QStringLiteral("xdg-open"));
        if (!program) {
            return false;
        }
        QProcess process;
        process.setProgram(*program);
        // The path is always absolute, so it cannot be read as an option.
        process.setArguments({path});
        // The detached process may outlive the program, so it gets null devices instead of the
        // program's own streams.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        return process.startDetached();
    }
};

} // namespace

ShareFileOpener& ShareFileOpener::xdgOpen() {
    static XdgOpen opener;
    return opener;
}

DesktopFilePanels& DesktopFilePanels::shared() {
    static DesktopFilePanels panels;
    return panels;
}

std::optional<QString> DesktopFilePanels::run(const FilePanelRequest& request) {
    // On the heap: the window may close while the dialog runs its own loop.
    const QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), request.message);
    // Closing must not delete the dialog, because selectedFiles() is read after exec() has
    // returned.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const bool saving = request.kind == FilePanelRequest::Kind::save;
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The suffix of the default name is tested before the type: "Plan.tolva" gets the .tolva
    // filter, "Plan.md" the one for the request's MIME type.
    if (request.defaultName.endsWith(QLatin1String(ConversationContentType::fileSuffix))) {
        dialog->setNameFilter(QStringLiteral("Tolva conversation (*.tolva)"));
    } else {
        dialog->setMimeTypeFilters({request.mimeType()});
    }
    if (!request.defaultName.isEmpty()) {
        dialog->selectFile(request.defaultName);
    }
    const int result = dialog->exec();
    // The pointer is null when the parent window took the dialog with it; that counts as a cancel.
    if (!dialog) {
        return std::nullopt;
    }
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    // A cancel, an empty selection and an empty path all become "no path", so callers have one
    // case to test.
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
        return std::nullopt;
    }
    return chosen.front();
}

ConversationRowActions::ConversationRowActions(ChatCommands& viewModel, ConversationRowServices services)
    : viewModel_(viewModel), services_(services) {}

std::expected<void, QString> ConversationRowActions::writeMarkdown(const QString& path,
                                                                   const Conversation& conversation) {
    return AtomicFile::write(path, asMarkdown(conversation).toUtf8());
}

std::expected<void, QString> ConversationRowActions::writeTolvaFile(const QString& path,
                                                                    const Conversation& conversation) {
    // Encoded in full before the file is touched, so a conversation that cannot be encoded leaves
    // an existing file as it was.
    const std::optional<QByteArray> json = conversationJson(conversation);
    if (!json) {
        return std::unexpected(QStringLiteral("the conversation holds a value that JSON cannot carry"));
    }
    return AtomicFile::write(path, *json);
}

// Matches by id, from the freshest source to the oldest. Only the load() of a listed conversation
// can fail, and its error goes to the caller unchanged.
std::expected<Conversation, QString>
ConversationRowActions::wholeConversation(const Conversation& shown) const {
    if (const auto& current = viewModel_.currentConversation(); current && current->id == shown.id) {
        return *current;
    }
    if (const ListedConversation* listed = viewModel_.conversations().find(shown.id)) {
        return listed->load();
    }
    // A conversation deleted since the row was made ends here, with whatever the caller's copy
    // holds.
    return shown;
}

std::optional<Conversation> ConversationRowActions::wholeOrReported(const Conversation& shown,
                                                                    const QString& what) {
    auto whole = wholeConversation(shown);
    if (!whole) {
        reportFailure(what, whole.error());
        return std::nullopt;
    }
    // The local result is moved out, which spares a copy of the messages.
    return std::move(*whole);
}

// Loads before asking for a path, so an unreadable conversation is reported without a dialog. The
// file holds the conversation as it was when the dialog opened, even if it changes while the
// dialog runs.
void ConversationRowActions::exportAsMarkdown(const Conversation& shown) {
    const auto whole = wholeOrReported(shown, QStringLiteral("Export"));
    if (!whole) {
        return;
    }
    const Conversation& conversation = *whole;
    const auto path = services_.panels.run({.kind = FilePanelRequest::Kind::save,
                                            .allowedType = FilePanelRequest::FileType::plainText,
                                            .defaultName = exportFileName(conversation.title, u".md"),
                                            .message = QStringLiteral("Export as Markdown")});
    if (!path) {
        return;
    }
    if (const auto written = writeMarkdown(*path, conversation); !written) {
        reportFailure(QStringLiteral("Export"), written.error());
    }
}

// Takes the same steps as the Markdown export, but encoding can fail here too, after the path was
// chosen.
void ConversationRowActions::exportAsTolvaFile(const Conversation& shown) {
    const auto whole = wholeOrReported(shown, QStringLiteral("Export"));
    if (!whole) {
        return;
    }
    const Conversation& conversation = *whole;
    const auto path = services_.panels.run(
        {.kind = FilePanelRequest::Kind::save,
         .allowedType = FilePanelRequest::FileType::json,
         .defaultName =
             exportFileName(conversation.title, QString::fromLatin1(ConversationContentType::fileSuffix)),
         .message = QStringLiteral("Export as .tolva")});
    if (!path) {
        return;
    }
    if (const auto written = writeTolvaFile(*path, conversation); !written) {
        reportFailure(QStringLiteral("Export"), written.error());
    }
}

void ConversationRowActions::share(const Conversation& shown) {
    const auto whole = wholeOrReported(shown, QStringLiteral("Share"));
    if (!whole) {
        return;
    }
    const Conversation& conversation = *whole;
    const auto file = ShareSheetHelper::writeShareFile(conversation);
    if (!file) {
        reportFailure(QStringLiteral("Share"), file.error());
        return;
    }
    if (!services_.opener.open(*file)) {
        // The fallback looks the conversation up again by its id, and a failure in it is reported
        // as "Export failed", not "Share failed".
        exportAsMarkdown(conversation);
    }
}

// With "Share" and "disk full" the user reads "Share failed: disk full". noquote() keeps the log
// from putting quotation marks around the parts.
void ConversationRowActions::reportFailure(const QString& what, const QString& error) {
    qCWarning(TolvaLogger::general).noquote() << what << "failed:" << error;
    viewModel_.setImportExportMessage(what + QStringLiteral(" failed: ") + error);
}

} // namespace tolva
