#pragma once

#include "core/conversation.h"
#include "ui/chat/message_row.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace tolva {

class AssistantActionBar;

// The row of the message a long streamed answer becomes, made while the answer
// still streams. Once the streamed text is long enough to be shown collapsed,
// the row shows a preview of its start that no more text changes, so the row
// can be made, parsed, laid out and shown ahead, each step in a round of the
// event loop of its own, and kept to the left of the viewport, where scrolling
// the list up and down never brings it. The finished message then takes it in
// the frame the answer ends in, which so builds nothing of it.
class FinishedAnswerRow final : public QObject {
    Q_OBJECT

public:
    struct Made {
        std::unique_ptr<MessageRow> row;
        std::shared_ptr<MessageRowState> state;
    };
    // Makes the row of `message`, with the view state it starts with.
    using Maker = std::function<Made(const Message& message)>;

    explicit FinishedAnswerRow(Maker make, QObject* parent = nullptr);
    ~FinishedAnswerRow() override;

    // Where the row lies out of sight: the list's viewport.
    void setViewport(QWidget* viewport);
    // Follows the streamed answer: the row is made once the text would show
    // collapsed, and a row made for a text that was cleared or replaced goes.
    void follow(const QString& streamed);
    // The row made ahead, when `message` is the answer it was made for: one
    // whose text begins with what had streamed when it was made. The caller
    // shows `message` in it.
    Made take(const Message& message);
    void drop();

    bool holdsRow() const { return !row_.isNull(); }
    // Made, laid out at the viewport's width and shown, out of sight; it is
    // drawn once, off screen, in the round after.
    bool isReady() const { return ready_; }
    // The text the row was made with; empty without a row.
    const QString& madeFrom() const { return madeFrom_; }

    // How far to the left of the viewport the row lies.
    static constexpr int kOutOfSight = 64;

Q_SIGNALS:
    // isReady() became true.
    void ready();

private:
    void settleLater();
    void settle();
    void warm();

    Maker make_;
    QPointer<QWidget> viewport_;
    QPointer<MessageRow> row_;
    // Counts the words of the answer as it streams, so that the finished
    // message's count reads only what came after.
    QPointer<AssistantActionBar> actions_;
    std::shared_ptr<MessageRowState> state_;
    QString madeFrom_;
    bool settling_ = false;
    bool ready_ = false;
};

} // namespace tolva
