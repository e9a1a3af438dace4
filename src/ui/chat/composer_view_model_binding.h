#pragma once

namespace tolva {

class ChatInputView;
class ChatViewState;

// Ties the composer to the chat view model both ways: the text to
// `userInput`, the attached files to `pendingAttachments` (as local paths),
// and `isLoading` to the button's form. The send, stop and Shift-Tab actions
// stay with the chat column, which decides what they do. The connections last
// as long as both objects.
void bindComposer(ChatInputView& composer, ChatViewState& viewModel);

} // namespace tolva
