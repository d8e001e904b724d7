// How long a window's GUI thread keeps a user waiting: sends the window the
// window manager's ping (_NET_WM_PING) every few milliseconds and writes, for
// each answer, how long it took. A toolkit answers the ping from its GUI
// thread, so the time is what any input would have waited for.
//
//   orv_window_ping <window id> <interval ms>
// Runs until its standard input ends; one line per answer: "<sent us> <wait us>",
// the send time counted from the start. DISPLAY names the X server.

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

int64_t nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <window id> <interval ms>\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const int interval = std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 5;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // The answer goes to the root window for structure listeners.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const int64_t start = nowUs();
    std::map<uint32_t, int64_t> sent;
    uint32_t next = 1;
    int64_t due = start;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        const int64_t now = nowUs();
        if (now >= due) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = ping;
            event.data.data32[1] = next;
            event.data.data32[2] = window;
            xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            xcb_flush(c);
            sent[next++] = now;
            due += interval * 1000;
            if (due < now)
                due = now + interval * 1000;
        }
        const int wait = static_cast<int>((due - nowUs()) / 1000);
        if (poll(fds, 2, wait > 0 ? wait : 0) < 0)
            break;
        if (fds[1].revents) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->window == root && m->data.data32[0] == ping) {
                    auto s = sent.find(m->data.data32[1]);
                    if (s != sent.end()) {
                        std::printf("%lld %lld\n", static_cast<long long>(s->second - start),
                                    static_cast<long long>(nowUs() - s->second));
                        sent.erase(s);
                    }
                }
            }
            std::free(e);
        }
        std::fflush(stdout);
        if (xcb_connection_has_error(c))
            break;
    }
    xcb_disconnect(c);
    return 0;
}
