#pragma once

#include "os/user_defaults.h"

#include <QFont>
#include <QString>

namespace tolva {

// The named text styles fonts are built on, with their sizes in
// device-independent pixels.
enum class TextStyle { title, title2, title3, headline, body, subheadline, footnote, caption, caption2 };

int pixelSize(TextStyle style);

// The fonts every view uses. Each is made on first use (there must be a
// QGuiApplication by then) and the same one is returned afterwards. They do not
// follow the content size: views that do compute their size from a base size
// and the content size's text scale, and take code fonts from resolveCodeFont().
namespace Typography {

inline const QString kCodeFontKey = QStringLiteral("CodeFont");
// The stored "CodeFont" value that asks for the system's monospaced font.
inline const QString kSystemMonoName = QStringLiteral("System Mono");

const QFont& displayMedium();
const QFont& heading1();
const QFont& heading2();
const QFont& heading3();
const QFont& bodyLarge();
const QFont& body();
const QFont& bodyMedium();
const QFont& bodySemibold();
const QFont& bodySmall();
const QFont& bodySmallMedium();
const QFont& bodySmallSemibold();
const QFont& caption();
const QFont& captionSemibold();
const QFont& captionSmall();
const QFont& captionSmallMedium();
const QFont& captionSmallSemibold();
const QFont& micro();
const QFont& microSemibold();
const QFont& sidebarTitle();
const QFont& code();
const QFont& codeSmall();
const QFont& codeMicro();
const QFont& splashTitle();
const QFont& sparkleIcon();
const QFont& emptyStateIcon();

// The system's monospaced font of `size` pixels (rounded to whole pixels).
QFont systemMonospacedFont(double size);

// The code font of `size` pixels from the "CodeFont" setting, read at every call
// so a change shows at the next render: nothing stored or "System Mono" gives
// the system's monospaced font, so does a font that is not installed.
QFont resolveCodeFont(double size, const UserDefaults& defaults = UserDefaults::standard());

} // namespace Typography

} // namespace tolva
