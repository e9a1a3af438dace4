// window_map_time [--within SECONDS] [--line TEXT]... [--gaps FROM TO]...
//                 [--between FROM TO]... TITLE COMMAND [ARGUMENT...]
//
// Starts COMMAND and prints the milliseconds from its start to the moment a
// top-level window titled TITLE is mapped on the X server in DISPLAY (under a
// window manager: the frame that holds it), then ends COMMAND. With --line,
// it also waits for a line holding each TEXT on COMMAND's standard error and
// prints, after the map's, the milliseconds to each such line's arrival, in the
// order given (-1 for a line still missing 20 s, or SECONDS, after the map).
// With --gaps, it watches what is drawn in the window (the X server's DAMAGE
// events) from the line holding FROM to the one holding TO and prints last the
// longest gap between two drawings in that stretch, its ends included, and how
// many there were: a GUI thread held up shows as a gap in frames. Each --gaps
// adds such a stretch, printed in the order given; stretches may overlap.
// --between is such a stretch whose gaps are those between its drawings only,
// in the X server's time: where the window rests after its last drawing, that
// rest is no stall. A drawing is one flush of the window: the rectangles the X
// server reports for it within a millisecond or two of each other count once.
// Exits 1 when COMMAND ends first. The start-up script times tolva and a
// hello-world window with it, so both meet the same server and window manager;
// the streaming script counts the frames of an answer with it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}

std::string property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr);
    std::string value;
    if (reply) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return value;
}

// The window or the one of its descendants (a window manager's frame holds the
// client a level or two down) that carries the title; none when none does.
xcb_window_t titledWindow(xcb_connection_t* connection, xcb_window_t window, const std::string& title,
                          int depth) {
    static const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    static const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    if (property(connection, window, netName, utf8) == title ||
        property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title) {
        return window;
    }
    if (depth == 0) {
        return XCB_WINDOW_NONE;
    }
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    xcb_window_t found = XCB_WINDOW_NONE;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_WINDOW_NONE; ++i) {
            found = titledWindow(connection, children[i], title, depth - 1);
        }
        std::free(tree);
    }
    return found;
}

// The drawings in a window between two moments: the longest gap between two,
// the moments themselves counting as ends, or, between drawings only, the
// longest in the X server's time, which the watcher's own delays leave alone.
class DrawingGaps {
public:
    explicit DrawingGaps(bool betweenDrawings = false) : betweenDrawings_(betweenDrawings) {}

    void start(double milliseconds) {
        if (!from_) {
            from_ = milliseconds;
            last_ = milliseconds;
        }
    }
    // `server` is the X server's time of the damage, in milliseconds: a flush
    // reports one rectangle after the other, all at about the same time.
    void drawn(double milliseconds, uint32_t server) {
        if (from_ && !to_) {
            longest_ = std::max(longest_, milliseconds - last_);
            last_ = milliseconds;
            if (drawings_ == 0 || server - lastServer_ > kSameFlushMs) {
                if (drawings_ > 0) {
                    longestBetween_ = std::max(longestBetween_, server - lastServer_);
                }
                ++drawings_;
            }
            lastServer_ = server;
        }
    }
    void stop(double milliseconds) {
        if (from_ && !to_) {
            longest_ = std::max(longest_, milliseconds - last_);
            to_ = milliseconds;
        }
    }
    bool done() const { return to_.has_value(); }
    void print() const {
        const double longest = betweenDrawings_ ? double(longestBetween_) : longest_;
        std::printf(" %.1f %d", to_ ? longest : -1.0, drawings_);
    }

private:
    // Frames come at most 120 times a second, so rectangles closer than this
    // belong to one.
    static constexpr uint32_t kSameFlushMs = 2;

    bool betweenDrawings_;
    std::optional<double> from_;
    std::optional<double> to_;
    double last_ = 0;
    uint32_t lastServer_ = 0;
    double longest_ = 0;
    uint32_t longestBetween_ = 0;
    int drawings_ = 0;
};

} // namespace

// The child's standard error, read line by line: the time each awaited text
// first arrives in a line.
class AwaitedLines {
public:
    explicit AwaitedLines(std::vector<std::string> texts) : texts_(std::move(texts)), seen_(texts_.size()) {}

    bool done() const {
        for (const auto& seen : seen_) {
            if (!seen) {
                return false;
            }
        }
        return true;
    }
    // Reads what `fd` has, handing each line to `onLine`; false at its end.
    template<typename OnLine> bool read(int fd, double milliseconds, OnLine&& onLine) {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, size_t(got));
        for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            onLine(line);
            for (size_t i = 0; i < texts_.size(); ++i) {
                if (!seen_[i] && line.find(texts_[i]) != std::string::npos) {
                    seen_[i] = milliseconds;
                }
            }
        }
        return true;
    }
    void print() const {
        for (const auto& seen : seen_) {
            std::printf(" %.1f", seen.value_or(-1));
        }
    }

private:
    std::vector<std::string> texts_;
    std::vector<std::optional<double>> seen_;
    std::string pending_;
};

int main(int argc, char* argv[]) {
    std::vector<std::string> texts;
    struct Stretch {
        std::string from;
        std::string to;
        bool betweenDrawings;
    };
    std::vector<Stretch> gapLines;
    // How long the lines may come after the map.
    double lineWaitMs = 20000;
    int first = 1;
    for (;;) {
        if (first + 1 < argc && std::strcmp(argv[first], "--within") == 0) {
            lineWaitMs = std::atof(argv[first + 1]) * 1000;
            first += 2;
        } else if (first + 1 < argc && std::strcmp(argv[first], "--line") == 0) {
            texts.emplace_back(argv[first + 1]);
            first += 2;
        } else if (first + 2 < argc &&
                   (std::strcmp(argv[first], "--gaps") == 0 || std::strcmp(argv[first], "--between") == 0)) {
            gapLines.push_back(
                {argv[first + 1], argv[first + 2], std::strcmp(argv[first], "--between") == 0});
            first += 3;
        } else {
            break;
        }
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: window_map_time [--within SECONDS] [--line TEXT]... [--gaps FROM TO]... "
                             "[--between FROM TO]... "
                             "TITLE COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const std::string title = argv[first];
    char** const command = argv + first + 1;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "window_map_time: no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    int errors[2] = {-1, -1};
    std::optional<uint8_t> damageEvent;
    if (!gapLines.empty()) {
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
        if (!damage || !damage->present) {
            std::fprintf(stderr, "window_map_time: the X server has no DAMAGE extension\n");
            return 2;
        }
        std::free(xcb_damage_query_version_reply(
            connection,
            xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        damageEvent = uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
    }
    if ((!texts.empty() || !gapLines.empty()) && ::pipe(errors) != 0) {
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto sinceStart = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    const pid_t child = fork();
    if (child == 0) {
        if (errors[1] >= 0) {
            ::dup2(errors[1], STDERR_FILENO);
            ::close(errors[0]);
            ::close(errors[1]);
        }
        execvp(command[0], command);
        _exit(127);
    }
    if (errors[1] >= 0) {
        ::close(errors[1]);
    }
    AwaitedLines awaited(texts);
    std::vector<DrawingGaps> gaps;
    for (const Stretch& stretch : gapLines) {
        gaps.emplace_back(stretch.betweenDrawings);
    }
    const auto end = [&](int status) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return status;
    };
    std::optional<double> mapped;
    bool errorsOpen = errors[0] >= 0;
    const auto finished = [&] {
        return awaited.done() && std::ranges::all_of(gaps, [](const DrawingGaps& g) { return g.done(); });
    };
    while (!mapped || (!finished() && sinceStart() - *mapped < lineWaitMs)) {
        pollfd watched[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {errors[0], POLLIN, 0}};
        // Waits for the next event or line without spinning, looking at the
        // child now and then.
        ::poll(watched, errorsOpen ? 2 : 1, 100);
        if (errorsOpen && (watched[1].revents & (POLLIN | POLLHUP)) != 0) {
            const double now = sinceStart();
            errorsOpen = awaited.read(errors[0], now, [&](const std::string& line) {
                for (size_t i = 0; i < gapLines.size(); ++i) {
                    if (line.find(gapLines[i].from) != std::string::npos) {
                        gaps[i].start(now);
                    }
                    if (line.find(gapLines[i].to) != std::string::npos) {
                        gaps[i].stop(now);
                    }
                }
            });
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const uint8_t type = event->response_type & 0x7F;
            const xcb_window_t window =
                type == XCB_MAP_NOTIFY ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            const bool damaged = damageEvent && type == *damageEvent;
            const uint32_t server =
                damaged ? reinterpret_cast<xcb_damage_notify_event_t*>(event)->timestamp : 0;
            std::free(event);
            if (damaged) {
                for (DrawingGaps& stretch : gaps) {
                    stretch.drawn(sinceStart(), server);
                }
                continue;
            }
            if (mapped || type != XCB_MAP_NOTIFY) {
                continue;
            }
            if (const xcb_window_t titled = titledWindow(connection, window, title, 2);
                titled != XCB_WINDOW_NONE) {
                mapped = sinceStart();
                if (damageEvent) {
                    xcb_damage_create(connection, xcb_generate_id(connection), titled,
                                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                    xcb_flush(connection);
                }
            }
        }
        if (xcb_connection_has_error(connection)) {
            return end(2);
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr,
                         "window_map_time: %s ended before its window was mapped and its lines came\n",
                         command[0]);
            return 1;
        }
    }
    std::printf("%.1f", *mapped);
    awaited.print();
    for (const DrawingGaps& stretch : gaps) {
        stretch.print();
    }
    std::printf("\n");
    std::fflush(stdout);
    return end(0);
}
