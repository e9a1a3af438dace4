#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace tolva {

// The in-app notifications by which windows, menus and entry points reach the
// views that act on them, posted on the EventBus. Every poster and observer uses
// these names and keys; none spells the text itself.
namespace AppNotification {

// ---- windows and entry points ----
// Optional kPrompt: a first message to send in the new conversation.
inline const QString kNewChat = QStringLiteral("TolvaNewChat");
inline const QString kOpenSettings = QStringLiteral("TolvaOpenSettings");
inline const QString kToggleSidebar = QStringLiteral("TolvaToggleSidebar");
inline const QString kToggleNavigator = QStringLiteral("TolvaToggleNavigator");
inline const QString kToggleActivityBar = QStringLiteral("TolvaToggleActivityBar");
inline const QString kToggleStatusBar = QStringLiteral("TolvaToggleStatusBar");
inline const QString kToggleZenMode = QStringLiteral("TolvaToggleZenMode");
inline const QString kShowLayoutCustomizer = QStringLiteral("TolvaShowLayoutCustomizer");
inline const QString kResetLayout = QStringLiteral("TolvaResetLayout");
inline const QString kWhatsNew = QStringLiteral("TolvaWhatsNew");
// kPath: text.
inline const QString kRevealFile = QStringLiteral("TolvaRevealFile");
inline const QString kToggleConversationSearch = QStringLiteral("TolvaToggleConversationSearch");
inline const QString kCheckForUpdates = QStringLiteral("TolvaCheckForUpdates");
// kText: text.
inline const QString kServiceAsk = QStringLiteral("TolvaServiceAsk");
// kPaths: list of texts.
inline const QString kServiceFile = QStringLiteral("TolvaServiceFile");
// kConversationId: text.
inline const QString kOpenConversation = QStringLiteral("TolvaOpenConversation");
// kPath: the absolute path of a ".tolva" file.
inline const QString kOpenConversationFile = QStringLiteral("TolvaOpenConversationFile");
// kConversationId: text.
inline const QString kRunAgain = QStringLiteral("TolvaRunAgain");
// kApprovalId: text.
inline const QString kApproveAction = QStringLiteral("TolvaApproveAction");
// kApprovalId: text.
inline const QString kDenyAction = QStringLiteral("TolvaDenyAction");
// kPrompt: text.
inline const QString kShortcutAsk = QStringLiteral("TolvaShortcutAsk");
// kPrompt: text; kWorkingDirectory: text, when one was given.
inline const QString kAgentTask = QStringLiteral("TolvaAgentTask");
// kSuggestionId, kTitle, kDetail, kIcon: texts.
inline const QString kProactiveSuggestion = QStringLiteral("TolvaProactiveSuggestion");
// kSuggestionId, kTitle, kIcon: texts.
inline const QString kMenuBarSuggestion = QStringLiteral("TolvaMenuBarSuggestion");
// kSuggestionId, kTitle, kPrompt: texts.
inline const QString kPopoverSuggestion = QStringLiteral("TolvaPopoverSuggestion");

// ---- focus integration (no product prefix) ----
// kOldMode, kNewMode: focus mode names.
inline const QString kFocusModeDidChange = QStringLiteral("FocusModeDidChange");
// kFocusMode: text; kAutoStart: Boolean; kTask: text, when given.
inline const QString kStartFocusSession = QStringLiteral("StartFocusSession");
// kConfiguration: a focus configuration value.
inline const QString kFocusConfigurationChanged = QStringLiteral("FocusConfigurationChanged");

// ---- user-information keys ----
namespace Key {
inline const QString kPrompt = QStringLiteral("prompt");
inline const QString kPath = QStringLiteral("path");
inline const QString kText = QStringLiteral("text");
inline const QString kPaths = QStringLiteral("paths");
inline const QString kConversationId = QStringLiteral("conversationId");
inline const QString kApprovalId = QStringLiteral("approvalId");
inline const QString kWorkingDirectory = QStringLiteral("workingDirectory");
inline const QString kSuggestionId = QStringLiteral("suggestionId");
inline const QString kTitle = QStringLiteral("title");
inline const QString kDetail = QStringLiteral("detail");
inline const QString kIcon = QStringLiteral("icon");
inline const QString kOldMode = QStringLiteral("oldMode");
inline const QString kNewMode = QStringLiteral("newMode");
inline const QString kFocusMode = QStringLiteral("focusMode");
inline const QString kAutoStart = QStringLiteral("autoStart");
inline const QString kTask = QStringLiteral("task");
inline const QString kConfiguration = QStringLiteral("configuration");
} // namespace Key

// How observers read user information: a value counts only when it is present,
// of the expected type and not empty; anything else reads as none, and the
// observer then does nothing.
std::optional<QString> text(const QVariantMap& userInfo, const QString& key);
// A list whose every element is text; an empty list, or one with an element of
// another type, reads as none.
std::optional<QStringList> textList(const QVariantMap& userInfo, const QString& key);

} // namespace AppNotification

} // namespace tolva
