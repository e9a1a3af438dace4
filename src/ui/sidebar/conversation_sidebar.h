#pragma once

#include "core/conversation.h"
#include "core/listed_conversation.h"
#include "os/clock.h"
#include "ui/sidebar/conversation_date_grouping.h"
#include "ui/sidebar/conversation_list_view.h"
#include "ui/sidebar/conversation_row.h"
#include "ui/sidebar/conversation_row_actions.h"

#include <QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QUuid>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

namespace tolva {

class ChatCommands;
class MessageRowButton;
class ThemeManager;

struct ConversationSidebarInputs {
    ThemeManager& themeManager;
    ChatCommands& viewModel;
    // The profile request; the layout binds it to the window state.
    std::function<void()> onShowProfile;
    std::function<void()> onOpenFolder;
    ConversationRowServices rowServices = {};
    Clock& clock = Clock::system();
    // The calendar of the date sections.
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    QLocale locale = QLocale();
};

// The window's list of conversations: a header with the product name, New
// chat and the search field, the conversations in collapsible date sections,
// and Open folder and Profile below. It confirms deletions (Cancel is the
// default), presents the rename sheet, and shows the import and export
// messages in a banner for 4 s. The sections are worked out again when the list
// changes and at local midnight, not on every change of a conversation's
// content; only the rows near the view are built.
//
// The search shows the conversations whose title or messages contain the text
// (ignoring case), unopened ones included: it runs on a worker over what the
// conversations file stores, and a newer text stops an older search.
class ConversationSidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr Clock::Duration kBannerDuration{4000};
    inline static const QString kEmptyTitle = QStringLiteral("No conversations yet");
    inline static const QString kNewChatHint = QStringLiteral("Ctrl+N");
    inline static const QString kDeleteMessage =
        QStringLiteral("This conversation and all its messages will be permanently deleted.");
    inline static const QString kSearchPlaceholder = QStringLiteral("Search conversations");
    inline static const QString kNoMatches = QStringLiteral("No matching conversations");

    explicit ConversationSidebar(ConversationSidebarInputs inputs, QWidget* parent = nullptr);
    ~ConversationSidebar() override;

    const QList<ConversationSection>& sections() const { return sections_; }
    const QSet<QString>& collapsedSections() const { return collapsed_; }
    void toggleSection(const QString& label);
    // The rows shown now, top to bottom.
    QList<ConversationRow*> rows() const;
    MessageRowButton* sectionHeader(const QString& label) const;
    MessageRowButton* newChatButton() const { return newChat_; }
    MessageRowButton* openFolderButton() const { return openFolder_; }
    MessageRowButton* profileButton() const { return profile_; }
    QLabel* folderNameLabel() const { return folderName_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* banner() const { return banner_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* noMatchesLabel() const { return noMatches_; }
    ConversationListView* listView() const { return list_; }
    QMessageBox* deleteConfirmation() const { return deleteConfirmation_; }
    RenameConversationSheet* renameSheet() const { return renameSheet_; }
    // The horizontal padding of the brand block and of the New chat row, which
    // follow the density.
    int brandPadding() const;
    int newChatPadding() const;

    // Asks for confirmation before deleting; nothing is deleted until "Delete".
    void requestDelete(const Conversation& conversation);
    void requestRename(const Conversation& conversation);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeBottomBar();
    void regroup();
    // The sections of the conversations shown (all, or the search's matches).
    void regroupShown();
    void rebuildList();
    QWidget* makeEntry(const ConversationListView::Entry& entry, QWidget* parent);
    void startSearch();
    static QCoro::Task<> runSearch(QPointer<ConversationSidebar> sidebar, QString text,
                                   QList<ListedConversation> conversations,
                                   std::shared_ptr<std::atomic<quint64>> latest, quint64 generation);
    void followSelection();
    void followWorkingDirectory();
    void followBanner();
    void scheduleMidnight();
    void applyDensity();
    void placeBanner();
    void paintNewChat();

    ConversationSidebarInputs inputs_;
    ConversationRowActions actions_;
    QList<ConversationSection> sections_;
    QSet<QString> collapsed_;
    QWidget* brand_ = nullptr;
    QWidget* newChatRow_ = nullptr;
    MessageRowButton* newChat_ = nullptr;
    QLineEdit* search_ = nullptr;
    ConversationListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* noMatches_ = nullptr;
    // The conversations the search found; none while there is no search text.
    std::optional<QSet<QUuid>> matches_;
    // Raised by each search; a search that is no longer the newest stops.
    std::shared_ptr<std::atomic<quint64>> searchGeneration_ = std::make_shared<std::atomic<quint64>>(0);
    MessageRowButton* openFolder_ = nullptr;
    MessageRowButton* profile_ = nullptr;
    QLabel* folderName_ = nullptr;
    QLabel* banner_ = nullptr;
    bool newChatHovered_ = false;
    QPointer<QMessageBox> deleteConfirmation_;
    QPointer<RenameConversationSheet> renameSheet_;
    std::unique_ptr<ClockTimer> bannerTimer_;
    std::unique_ptr<ClockTimer> midnightTimer_;
    // What the sections depend on, to tell a change of the list from a change
    // inside a conversation (a streamed answer). The rows read the rest from
    // the list itself, which the sidebar does not copy.
    struct RowKey {
        QUuid id;
        QString title;
        Date createdAt;
        Date updatedAt;
        bool operator==(const RowKey&) const = default;
    };
    // Every listed conversation's, in list order, as of the last change of the list.
    QList<RowKey> shownKeys_;
    // The conversations shown, as sections_ counts them: all of shownKeys_
    // (sharing its data) or the search's matches.
    QList<RowKey> shown_;
    std::optional<QUuid> shownSelection_;
};

} // namespace tolva
