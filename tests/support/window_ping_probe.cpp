// How long a window's program takes to answer the window manager's ping, asked
// again as soon as each answer comes: the longest wait is the longest time its
// event loop was away. Prints "longest answer N ms of M pings" when standard
// input closes, and "no answer" when a ping goes unanswered for the limit.
// Usage: tolva_window_ping_probe WINDOW_ID LIMIT_MS < fifo
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name, std::uint16_t length) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, length, name), nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW_ID LIMIT_MS\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const long limitMs = std::strtol(argv[2], nullptr, 10);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The answer goes to the root window, for whoever selects its structure
    // events (the toolkit sends it with that mask and the redirect).
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS", 12);
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING", 12);

    using Clock = std::chrono::steady_clock;
    long longestMs = 0;
    long pings = 0;
    for (std::uint32_t serial = 1;; ++serial) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = serial;
        event.data.data32[2] = window;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
        const Clock::time_point sent = Clock::now();
        bool answered = false;
        while (!answered) {
            const long waitedMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
            if (waitedMs > limitMs) {
                std::printf("no answer in %ld ms after %ld pings\n", limitMs, pings);
                return 1;
            }
            pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
            if (poll(fds, 2, 10) < 0) {
                return 2;
            }
            if (fds[1].revents != 0) {
                char byte = 0;
                if (read(STDIN_FILENO, &byte, 1) <= 0) {
                    std::printf("longest answer %ld ms of %ld pings\n", longestMs, pings);
                    return 0;
                }
            }
            while (xcb_generic_event_t* received = xcb_poll_for_event(connection)) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(received);
                answered = answered || ((received->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                                        message->data.data32[0] == ping && message->data.data32[1] == serial);
                std::free(received);
            }
            if (xcb_connection_has_error(connection)) {
                return 2;
            }
        }
        ++pings;
        longestMs = std::max<long>(
            longestMs, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        usleep(5000);
    }
}
