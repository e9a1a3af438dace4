/*
 * Fills the composer from the view model once, then keeps the two in step through signals. Text
 * and attachments travel both ways, the attachments being converted between file URLs and local
 * paths, while the loading state goes only from the view model to the composer.
 */
#include "ui/chat/composer_view_model_binding.h"

#include "engine/chat_view_state.h"
#include "ui/chat/chat_input_view.h"

namespace tolva {

namespace {

QStringList localPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        // Order and length are kept; a URL that is not a local file yields an empty path.
        paths.append(url.toLocalFile());
    }
    return paths;
}

QList<QUrl> fileUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

} // namespace

void bindComposer(ChatInputView& composer, ChatViewState& viewModel) {
    // The first values are set before the composer's signals are connected, so this fill is not
    // written back to the view model through them.
    composer.setText(viewModel.userInput());
    composer.setIsLoading(viewModel.isLoading());
    composer.setAttachedFiles(fileUrls(viewModel.pendingAttachments()));

    // Each side writes only what differs, so neither echo starts a loop.
    QObject::connect(&composer, &ChatInputView::textChanged, &viewModel, [&viewModel](const QString& text) {
        // Typed text comes back as a change of the view model and is set on the composer again; if
        // that is reported once more, the texts are equal and the round ends here.
        if (viewModel.userInput() != text) {
            viewModel.setUserInput(text);
        }
    });
    // Each connection has one object as sender and the other as context, so destroying either one
    // drops it before a captured reference can dangle.
    QObject::connect(&viewModel, &ChatViewState::userInputChanged, &composer,
                     [&composer, &viewModel] { composer.setText(viewModel.userInput()); });
    QObject::connect(&viewModel, &ChatViewState::isLoadingChanged, &composer,
                     [&composer, &viewModel] { composer.setIsLoading(viewModel.isLoading()); });
    QObject::connect(
        &viewModel, &ChatViewState::pendingAttachmentsChanged, &composer,
        [&composer, &viewModel] { composer.setAttachedFiles(fileUrls(viewModel.pendingAttachments())); });
    QObject::connect(
        &composer, &ChatInputView::attachmentsReported, &viewModel,
        [&viewModel](const QList<QUrl>& files) { viewModel.setPendingAttachments(localPaths(files)); });
}

} // namespace tolva
