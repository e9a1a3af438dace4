#pragma once

#include <QString>
#include <QStringList>

namespace tolva {

// Folds the files attached in the composer into the text of the user message,
// in the forms every provider already takes: a readable UTF-8 text file as its
// text, anything else by its path for the model to reach with its tools.
namespace MessageAttachments {

// At most this many bytes of one file travel as text; the rest is cut off
// with a note, so a large log does not swallow the context window.
inline constexpr qsizetype kMaxTextBytes = 256 * 1024;

// The section that stands for one attached file. Only regular files are
// opened, without blocking, so a FIFO or a device never stalls the send.
QString section(const QString& path);

// `text`, then one section per distinct path, in the order given; `text`
// alone when there are no paths.
QString fold(const QString& text, const QStringList& paths);

} // namespace MessageAttachments

} // namespace tolva
