#pragma once

#include <QString>
#include <QStringView>

namespace tolva {

// Search filters of the views compare the way the user's language reads: the
// letter case of the user's locale does not count (a Turkish "I" is the
// capital of "ı", not of "i"), marks do ("e" does not find "é"), and a
// composed and a decomposed "é" are the same letter.
namespace LocalizedText {

// Whether `text` contains `search`, ignoring letter case as described above.
// An empty `search` is contained in every text.
bool caseInsensitiveContains(QStringView text, QStringView search);

} // namespace LocalizedText

} // namespace tolva
