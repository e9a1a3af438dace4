#pragma once

#include "core/listed_conversation.h"

#include <QByteArrayView>
#include <QString>

namespace tolva {

// Finding the conversations that mention a text: its title or the content of
// one of its messages contains the text, ignoring case as QString does. A
// conversation that is not decoded is searched in its stored bytes, read on the
// calling thread and never decoded into messages, so a search over a long
// history runs on a worker in bounded memory.
class ConversationSearch {
public:
    // An empty text mentions nothing.
    explicit ConversationSearch(QString text);

    const QString& text() const { return text_; }
    // A stored form that cannot be read mentions nothing.
    bool mentions(const ListedConversation& conversation) const;
    // One conversation's stored JSON object.
    bool storedFormMentions(QByteArrayView json) const;

private:
    bool stringMentions(QByteArrayView raw, bool escaped, bool ascii) const;

    QString text_;
    // The text in lower case when it is ASCII: stored strings of ASCII alone are
    // then compared byte by byte.
    QByteArray asciiLower_;
};

} // namespace tolva
