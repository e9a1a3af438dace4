/*
 * Watches the whole X11 session for presses of Space and reports each with the modifiers held at
 * that moment. X11KeyRecordSource sets up a RECORD context on one connection and lets a worker
 * thread read the event stream from a second; KeyTracker, owned by the worker, turns raw events
 * into presses, which are queued to the thread that called start(). stop() takes this down in a
 * fixed order: the stream, the worker, the context, the receiver, then the connections.
 */
#include "os/tolva_logger.h"
#include "platform/global_hotkey_service.h"

#include <QGuiApplication>
#include <QPointer>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/record.h>
#include <xcb/xcb.h>

namespace tolva {

namespace {

constexpr std::uint8_t kEndOfData = 5;
constexpr std::uint8_t kFromServer = 0;
// A recorded device event is one 32-byte wire event.
constexpr std::size_t kWireEventSize = 32;

// Keysyms of the keys read.
constexpr xcb_keysym_t kSpace = 0x0020;
constexpr xcb_keysym_t kShiftL = 0xffe1, kShiftR = 0xffe2, kControlL = 0xffe3, kControlR = 0xffe4;
constexpr xcb_keysym_t kMetaL = 0xffe7, kMetaR = 0xffe8, kAltL = 0xffe9, kAltR = 0xffea;
constexpr xcb_keysym_t kSuperL = 0xffeb, kSuperR = 0xffec;

using KeySet = std::bitset<256>;

// Which physical keys are which, from the server's keyboard map.
struct KeyClasses {
    // Indexed by keycode, which is 8 bits wide, so 256 bits cover them all. One key may be in
    // several sets.
    KeySet space, control, shift, alt, super;
};

// None when the server does not answer the mapping request. The keyboard map is read once per
// start(), so a layout changed later is not picked up.
std::optional<KeyClasses> readKeyClasses(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (!reply) {
        return std::nullopt;
    }
    KeyClasses classes;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        // The reply starts at min_keycode, not at zero. With min_keycode 8 and 7 keysyms per code,
        // index 57 is keycode 65 and its symbols begin at position 399.
        const std::size_t keycode = setup->min_keycode + code;
        // Looks at every column, since a key may carry a modifier keysym only in a shifted
        // position.
        for (int column = 0; column < perCode; ++column) {
            switch (symbols[code * perCode + column]) {
            case kSpace:
                classes.space.set(keycode);
                break;
            case kControlL:
            case kControlR:
                classes.control.set(keycode);
                break;
            case kShiftL:
            case kShiftR:
                classes.shift.set(keycode);
                break;
            case kAltL:
            case kAltR:
            // Meta counts as Alt, so a key bearing either sets the same flag.
            case kMetaL:
            case kMetaR:
                classes.alt.set(keycode);
                break;
            case kSuperL:
            case kSuperR:
                classes.super.set(keycode);
                break;
            default:
                break;
            }
        }
    }
    std::free(reply);
    return classes;
}

// Follows the keys held down and turns each fresh press of Space into a report;
// an auto-repeated Space (a press with no release in between, or one stamped
// with the time of the release the repeat made) is not a new press.
class KeyTracker {
public:
    explicit KeyTracker(KeyClasses classes) : classes_(std::move(classes)) {}

    std::optional<SpacePress> event(std::uint8_t type, std::uint8_t keycode, std::uint32_t time) {
        if (type == XCB_KEY_RELEASE) {
            held_.reset(keycode);
            if (classes_.space.test(keycode)) {
                lastSpaceRelease_ = time;
            }
            return std::nullopt;
        }
        if (type != XCB_KEY_PRESS) {
            return std::nullopt;
        }
        // Checked before the key is marked as held, or every press would look like a repeat. For
        // Space released at time 1500, a press also stamped 1500 is a repeat, while one stamped
        // 1501 is new.
        const bool repeat =
            held_.test(keycode) || (classes_.space.test(keycode) && lastSpaceRelease_ == time);
        // Other keys are tracked as well, because the modifiers of a later Space are read from
        // this set.
        held_.set(keycode);
        if (!classes_.space.test(keycode) || repeat) {
            return std::nullopt;
        }
        return SpacePress{.time = time,
                          .control = (held_ & classes_.control).any(),
                          .shift = (held_ & classes_.shift).any(),
                          .alt = (held_ & classes_.alt).any(),
                          .super = (held_ & classes_.super).any()};
    }

private:
    KeyClasses classes_;
    KeySet held_;
    std::optional<std::uint32_t> lastSpaceRelease_;
};

// Records the server's key events on a connection of its own, read by a worker
// thread; the control connection sets the recording up and ends it. RECORD
// only copies events, so no other program loses a key.
class X11KeyRecordSource final : public GlobalKeySource {
public:
    explicit X11KeyRecordSource(QByteArray display) : display_(std::move(display)) {}
    // A std::thread destroyed while still joinable ends the program, so the worker is joined
    // first.
    ~X11KeyRecordSource() override { stop(); }

    bool start(std::function<void(const SpacePress&)> onSpace) override {
        // A second start() replaces the running recording instead of adding another.
        stop();
        control_ = connect();
        if (!control_) {
            return false;
        }
        // This reply belongs to the connection's cache and must not be freed, unlike the others
        // here.
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(control_, &xcb_record_id);
        const auto classes = extension && extension->present ? readKeyClasses(control_) : std::nullopt;
        if (!classes) {
            disconnect();
            return false;
        }
        context_ = xcb_generate_id(control_);
        xcb_record_range_t range{};
        range.device_events.first = XCB_KEY_PRESS;
        range.device_events.last = XCB_KEY_RELEASE;
        const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
        // The checked request waits for the server, so the context exists before the other
        // connection refers to it. The 0 asks for no extra header before each event, which read()
        // relies on.
        if (xcb_generic_error_t* error = xcb_request_check(
                control_, xcb_record_create_context_checked(control_, context_, 0, 1, 1, &clients, &range))) {
            std::free(error);
            disconnect();
            return false;
        }
        // Needs a connection of its own: once recording is enabled, that connection is taken up by
        // the stream, and the request to end it has to come from another.
        data_ = connect();
        if (!data_) {
            xcb_record_free_context(control_, context_);
            disconnect();
            return false;
        }
        // Belongs to the thread calling start(), which is therefore where onSpace runs.
        receiver_ = std::make_unique<QObject>();
        worker_ = std::thread(
            [this, tracker = KeyTracker(*classes), onSpace = std::move(onSpace),
             receiver = QPointer(receiver_.get())]() mutable { read(tracker, onSpace, receiver); });
        return true;
    }

    void stop() override {
        // Without a worker there is nothing to undo, as each failing path in start() cleans up
        // after itself.
        if (!worker_.joinable()) {
            return;
        }
        // Ends the stream the worker reads; it then leaves its loop.
        xcb_record_disable_context(control_, context_);
        xcb_flush(control_);
        // The worker uses data_, context_ and the receiver, so none of them may go before it has
        // finished.
        worker_.join();
        xcb_record_free_context(control_, context_);
        xcb_flush(control_);
        // Destroying the receiver also drops reports still queued to it, so onSpace is not called
        // after stop() returns on that thread.
        receiver_.reset();
        disconnect();
    }

private:
    xcb_connection_t* connect() const {
        xcb_connection_t* connection =
            xcb_connect(display_.isEmpty() ? nullptr : display_.constData(), nullptr);
        // xcb_connect() does not return null on failure; it returns a connection in an error
        // state, which still has to be released.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return connection;
    }

    void disconnect() {
        for (xcb_connection_t** connection : {&data_, &control_}) {
            if (*connection) {
                xcb_disconnect(*connection);
                *connection = nullptr;
            }
        }
    }

    // Worker thread: every report goes to the GUI thread, where `receiver` lives.
    void read(KeyTracker& tracker, const std::function<void(const SpacePress&)>& onSpace,
              const QPointer<QObject>& receiver) {
        const xcb_record_enable_context_cookie_t cookie = xcb_record_enable_context(data_, context_);
        // One request yields many replies under the same cookie. A null reply means the connection
        // failed, and it ends the loop too.
        while (xcb_record_enable_context_reply_t* reply =
                   xcb_record_enable_context_reply(data_, cookie, nullptr)) {
            const bool end = reply->category == kEndOfData;
            if (reply->category == kFromServer && reply->element_header == 0) {
                const std::uint8_t* bytes = xcb_record_enable_context_data(reply);
                const std::size_t length = xcb_record_enable_context_data_length(reply);
                // Steps through whole events only, so a shorter remainder is never read.
                for (std::size_t at = 0; at + kWireEventSize <= length; at += kWireEventSize) {
                    std::uint32_t time = 0;
                    // Copied rather than cast, since the bytes need not be aligned for a 32-bit
                    // read.
                    std::memcpy(&time, bytes + at + 4, sizeof time);
                    // The top bit of the type only marks events sent by another client; masking it
                    // leaves the plain event code.
                    if (const auto press = tracker.event(bytes[at] & 0x7f, bytes[at + 1], time)) {
                        QMetaObject::invokeMethod(
                            receiver.data(), [onSpace, press = *press] { onSpace(press); },
                            Qt::QueuedConnection);
                    }
                }
            }
            std::free(reply);
            if (end) {
                break;
            }
        }
    }

    QByteArray display_;
    xcb_connection_t* control_ = nullptr;
    xcb_connection_t* data_ = nullptr;
    xcb_record_context_t context_ = 0;
    std::unique_ptr<QObject> receiver_;
    std::thread worker_;
};

} // namespace

std::unique_ptr<GlobalKeySource> GlobalHotkeyService::x11Source() {
    // Under another platform plugin there is no source, even if DISPLAY is set.
    if (QGuiApplication::platformName() != u"xcb") {
        return nullptr;
    }
    return std::make_unique<X11KeyRecordSource>(qgetenv("DISPLAY"));
}

} // namespace tolva
