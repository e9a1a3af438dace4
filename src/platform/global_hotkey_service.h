#pragma once

#include "os/user_defaults.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// The keys a desktop-wide key source reports, already reduced to what the hot
// key needs: a press of Space with the physical modifiers held at that moment.
struct SpacePress {
    // The key event's own time, in milliseconds of the X server's clock (it
    // wraps after 49 days).
    std::uint32_t time = 0;
    bool control = false;
    bool shift = false;
    // Alt stands for Option, Super for Command.
    bool alt = false;
    bool super = false;
};

// Listens to the keyboard of the whole desktop without taking any key from the
// other programs, and reports every press of Space on the GUI thread.
class GlobalKeySource {
public:
    virtual ~GlobalKeySource() = default;
    // False, reporting nothing, when listening could not begin.
    virtual bool start(std::function<void(const SpacePress&)> onSpace) = 0;
    virtual void stop() = 0;
};

// Tells a double Ctrl+Space from single ones by the presses' own times.
class DoubleTapJudge {
public:
    static constexpr std::chrono::milliseconds kWindow{400};

    // Whether the press counts: Control held, neither Alt nor Super; Shift is not looked at.
    static bool counts(const SpacePress& press);
    // True when this counting press completes a double tap; a third quick press
    // then starts a new pair.
    bool press(std::uint32_t time);

private:
    std::optional<std::uint32_t> last_;
};

// The desktop-wide hot key: a double Ctrl+Space within 0.4 s runs the action.
// Under X11 it listens through the X server's RECORD extension, so other
// programs keep every key; elsewhere it says so and stays idle. Whether it is on
// is the stored setting "GlobalHotkeyEnabled" (on when missing or not a
// Boolean). GUI thread only.
class GlobalHotkeyService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)

public:
    inline static const QString kEnabledKey = QStringLiteral("GlobalHotkeyEnabled");
    inline static const QString kNoKeyAccess =
        QStringLiteral("GlobalHotkeyService: no global key access on this desktop (X11 only)");

    // `source` none: the X RECORD source when the application runs on X11.
    explicit GlobalHotkeyService(UserDefaults& defaults, std::unique_ptr<GlobalKeySource> source = nullptr,
                                 QObject* parent = nullptr);
    ~GlobalHotkeyService() override;

    bool isEnabled() const { return isEnabled_; }
    // Stores the switch, then starts or stops listening.
    void setIsEnabled(bool enabled);
    bool isListening() const { return isListening_; }

    void setOnActivate(std::function<void()> action) { onActivate_ = std::move(action); }
    // Every press of Space heard so far, counting or not.
    int spacePressesHeard() const { return spacePressesHeard_; }
    // Listens when the switch is on; a second call changes nothing.
    void start();

    // A source that reads the X server's key events; none when the application
    // does not run on X11 or has no display.
    static std::unique_ptr<GlobalKeySource> x11Source();

Q_SIGNALS:
    void isEnabledChanged(bool enabled);
    void isListeningChanged(bool listening);

private:
    void handleSpace(const SpacePress& press);
    void stopListening();

    UserDefaults& defaults_;
    std::unique_ptr<GlobalKeySource> source_;
    bool isEnabled_;
    bool isListening_ = false;
    DoubleTapJudge judge_;
    int spacePressesHeard_ = 0;
    std::function<void()> onActivate_;
};

} // namespace tolva
