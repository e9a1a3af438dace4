#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <expected>
#include <optional>

namespace tolva {

// One window on screen, as the window list names it.
struct DesktopWindow {
    // The owning program: its WM_CLASS class ("Firefox"); "?" when it names none.
    QString owner;
    // Empty when it has none.
    QString title;

    bool operator==(const DesktopWindow&) const = default;
};

// The user's desktop session as the desktop tools reach it: the windows on
// screen, a capture of the screen and the clipboard. Window list and capture need
// an X11 display: on Wayland, or without any display, they report themselves
// unavailable. GUI thread for the clipboard; any thread for the rest.
class DesktopSession {
public:
    virtual ~DesktopSession() = default;

    // The first `limit` windows of the window manager's stacking list, front to
    // back, of which those mapped on screen, less docks and the desktop; none when
    // there is no X11 display or it keeps no such list.
    virtual std::optional<QList<DesktopWindow>> windowsFrontToBack(qsizetype limit) const = 0;

    // The whole screen at its own size, or why not: "X11 only" without an X11
    // display (Wayland, or none at all).
    virtual std::expected<QImage, QString> captureScreen() const = 0;

    // The clipboard's plain text; empty when it holds none.
    virtual QString clipboardText() const = 0;
    // False when the process has no clipboard (no GUI application).
    virtual bool setClipboardText(const QString& text) = 0;

    // The session of the process's own display: X11 through xcb, the clipboard
    // through Qt.
    static DesktopSession& system();
};

} // namespace tolva
