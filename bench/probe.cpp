// Measuring probes for bench/run.sh: every timestamp they write is CLOCK_MONOTONIC, so what the
// sound server played and what the X server drew can be put on one time line.
//
//   probe record RAW TIMES SECONDS
//       Records the test sink's monitor ($METRONOME_TEST_MONITOR, on the server
//       $METRONOME_TEST_MONITOR_SERVER when set) as mono float32 at 48000 Hz
//       into RAW. TIMES gets one line per block read: "now_ns frames_before latency_us", where
//       latency_us is the stream's signed latency just before the block was read.
//   probe launch TITLE -- COMMAND [ARGS...]
//       Starts COMMAND and waits until a window whose title contains TITLE is mapped; prints
//       "milliseconds window pid". The command keeps running.
//   probe damage WINDOW X Y W H SECONDS OUT
//       Writes "now_ns server_ms x y w h" to OUT for every drawing (XDamage raw rectangle) in
//       WINDOW that touches the rectangle X,Y,W,H.
//   probe stall PID MILLISECONDS FIRST_S EVERY_S UNTIL_S OUT
//       Stops process PID (SIGSTOP) for MILLISECONDS at FIRST_S seconds from now, then every
//       EVERY_S seconds while the stop ends before UNTIL_S; writes "stop_ns cont_ns" per stall.
//   probe send WINDOW AT_NS EVENT...
//       Sends input to WINDOW through XTest at AT_NS (CLOCK_MONOTONIC; 0: now), each EVENT one of
//       click:X:Y (the left button at X,Y of the window; the pointer goes there before AT_NS),
//       key:KEYSYM[*COUNT] and ctrl:KEYSYM (KEYSYM in hex, 0xff52 for Up), all back to back.
//       Prints "sent_ns done_ns": just before the first event, and once the X server has
//       handled them all.
//   probe now [AT_NS]
//       Prints CLOCK_MONOTONIC in ns, after sleeping until AT_NS when given: the scripts' clock,
//       the one every other timestamp here is on.
//   probe rewrite OUT ROUNDS DISTANCE_MS...
//       How near to what is heard a rewrite of the queue still sounds: plays silence as the
//       program plays its stream (the same format, queue and sink latency) and, once a second,
//       rewrites the queue from DISTANCE_MS ahead of what the server's timing answer says is
//       heard to its end, as the program does on a change: a test click there and a reference
//       click 200 ms ahead; ROUNDS times each distance. Writes
//       "distance_ms test_frame reference_frame" (frames of the stream) per trial to OUT.

#include <pulse/pulseaudio.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The sample spec, the block size and the conversion of SECONDS into frames all take the rate from
// here, so they stay in step.
constexpr int kRate = 48000;
// volatile sig_atomic_t is a type a signal handler may write. run(), damage() and sleepUntil()
// test the flag in their loops, so a stop lets them return normally and the output files get
// closed.
volatile std::sig_atomic_t g_stopRequested = 0;

// The seconds are widened to 64 bits before the multiplication: 12 s and 5 ns give 12000000005.
// Processes on one machine share this clock, so times written by separate probes can be compared.
std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Only the flag is set here, because stdio and most library calls are not allowed inside a signal
// handler.
void onStopSignal(int)
{
    g_stopRequested = 1;
}

// launch() does not call this, so there the two signals keep the action they had.
void stopOnTerm()
{
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
// Closing also writes out what stdio still buffers.
struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A client of the sound server on a main loop of its own, and its one stream; closed in order.
struct PulseClient
{
    explicit PulseClient(const char *name)
        : loop(pa_mainloop_new())
        , context(pa_context_new(pa_mainloop_get_api(loop), name))
    {}
    ~PulseClient()
    {
        if (stream)
            pa_stream_unref(stream);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_mainloop_free(loop);
    }
    PulseClient(const PulseClient &) = delete;
    PulseClient &operator=(const PulseClient &) = delete;

    // To $PULSE_SERVER, or to `server` when given.
    bool connect(const char *server = nullptr) const
    {
        return pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }

    pa_mainloop *loop;
    pa_context *context;
    pa_stream *stream = nullptr;
};

// --- record -------------------------------------------------------------------------------

class MonitorRecording
{
public:
    // The files are borrowed: record() owns them and must keep them open until run() has returned.
    MonitorRecording(std::FILE *samples, std::FILE *times, std::int64_t frames)
        : m_samples(samples)
        , m_times(times)
        , m_framesWanted(frames)
    {}

    int run()
    {
        pa_context_set_state_callback(m_pulse.context, &MonitorRecording::contextChanged, this);
        // Behind a tunnel (tests/support/soundserver.sh --tunnel), what is heard is the second
        // server's.
        if (!m_pulse.connect(std::getenv("METRONOME_TEST_MONITOR_SERVER"))) {
            std::fprintf(stderr, "probe record: cannot connect to the sound server\n");
            return 1;
        }
        while (!m_failed && !g_stopRequested && m_framesRead < m_framesWanted) {
            if (pa_mainloop_iterate(m_pulse.loop, 1, nullptr) < 0)
                break;
        }
        return m_failed ? 1 : 0;
    }

private:
    // A C callback cannot be a member function, so run() passes `this` as the user data and it is
    // cast back here.
    static void contextChanged(pa_context *context, void *self)
    {
        auto *recording = static_cast<MonitorRecording *>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            recording->openStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            recording->m_failed = true;
            break;
        default:
            break;
        }
    }

    void openStream()
    {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
        m_pulse.stream = pa_stream_new(m_pulse.context, "monitor", &spec, nullptr);
        // Blocks of 5 ms keep the time of each block close to when it was read.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(kRate / 200 * sizeof(float));
        pa_stream_set_read_callback(m_pulse.stream, &MonitorRecording::readable, this);
        const char *monitor = std::getenv("METRONOME_TEST_MONITOR");
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(m_pulse.stream, monitor ? monitor : "metronome_test.monitor",
                                     &attributes, flags) < 0)
            m_failed = true;
    }

    static void readable(pa_stream *stream, std::size_t, void *self)
    {
        static_cast<MonitorRecording *>(self)->drain(stream);
    }

    // Time and latency are taken before the block is peeked, and the TIMES line is written before
    // m_framesRead grows. That order makes the line describe the block's first frame.
    void drain(pa_stream *stream)
    {
        const void *data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            const std::int64_t now = monotonicNs();
            pa_usec_t latency = 0;
            int negative = 0;
            // The latency is unknown until the first timing data has arrived. Such a block goes
            // into RAW without a TIMES line, so a reader must place blocks by frames_before and
            // not by counting lines.
            const bool known = pa_stream_get_latency(stream, &latency, &negative) == 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                m_failed = true;
                return;
            }
            // Zero bytes means the buffer is empty; there is then no fragment to drop.
            if (bytes == 0)
                return;
            // With one channel a frame is one float, so 960 bytes are 240 frames.
            const auto frames = static_cast<std::int64_t>(bytes / sizeof(float));
            if (data)
                std::fwrite(data, sizeof(float), static_cast<std::size_t>(frames), m_samples);
            else // a hole: keep the time line by writing silence
                for (std::int64_t i = 0; i < frames; ++i) {
                    const float silence = 0.0f;
                    std::fwrite(&silence, sizeof silence, 1, m_samples);
                }
            // PulseAudio returns the size and the sign apart, and a monitor's latency can be
            // negative: 1500 with `negative` set is written as -1500.
            if (known)
                std::fprintf(m_times, "%lld %lld %lld\n", static_cast<long long>(now),
                             static_cast<long long>(m_framesRead),
                             static_cast<long long>(negative ? -static_cast<std::int64_t>(latency)
                                                             : static_cast<std::int64_t>(latency)));
            m_framesRead += frames;
            // Each peeked fragment must be dropped, holes included, or the next peek returns the
            // same one again.
            pa_stream_drop(stream);
        }
    }

    std::FILE *m_samples;
    std::FILE *m_times;
    std::int64_t m_framesWanted;
    std::int64_t m_framesRead = 0;
    bool m_failed = false;
    PulseClient m_pulse{"metronome-bench-recorder"}; // last: closed first
};

int record(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: probe record RAW TIMES SECONDS\n");
        return 2;
    }
    const File samples(std::fopen(argv[0], "wb"));
    const File times(std::fopen(argv[1], "w"));
    if (!samples || !times) {
        std::fprintf(stderr, "probe record: cannot write %s or %s\n", argv[0], argv[1]);
        return 1;
    }
    stopOnTerm();
    // SECONDS may have a fraction: "2.5" gives 120000 frames.
    MonitorRecording recording(samples.get(), times.get(),
                               static_cast<std::int64_t>(std::atof(argv[2]) * kRate));
    return recording.run();
}

// --- X helpers ----------------------------------------------------------------------------

class XConnection
{
public:
    // xcb_connect does not return null, even on failure, so the destructor can always disconnect.
    // Callers must ask ok() before using the connection.
    XConnection()
        : m_connection(xcb_connect(nullptr, nullptr))
    {}
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool ok() const { return xcb_connection_has_error(m_connection) == 0; }
    xcb_connection_t *get() const { return m_connection; }
    // This is the root of the first screen. It needs a working connection, since the setup data
    // comes from the server.
    xcb_window_t root() const
    {
        return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }

    // The mask replaces the one this client had set on the window before. xcb holds requests back
    // in a buffer, so without the flush the server might not learn of it before the next wait.
    void listen(xcb_window_t window, std::uint32_t mask) const
    {
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }

    // The UTF-8 _NET_WM_NAME comes first; the older WM_NAME serves windows that do not set it.
    std::string title(xcb_window_t window) const
    {
        const xcb_atom_t netWmName = atom("_NET_WM_NAME");
        std::string text = property(window, netWmName);
        return text.empty() ? property(window, XCB_ATOM_WM_NAME) : text;
    }

    // Waits up to `milliseconds` without spinning: the probe must not take the CPU it measures.
    xcb_generic_event_t *nextEvent(int milliseconds) const
    {
        // Events may already sit in xcb's own queue, read from the socket along with a reply.
        // poll() would not wake for those, so the queue is looked at first.
        if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            return event;
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&descriptor, 1, milliseconds);
        // Null means a timeout or a lost connection, which callers tell apart with
        // xcb_connection_has_error(). A returned event is the caller's to free.
        return xcb_poll_for_event(m_connection);
    }

    bool viewable(xcb_window_t window) const
    {
        auto *reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        // There is no reply when the window is already gone, and that counts as not viewable.
        // Viewable also requires all its ancestors to be mapped.
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    }

private:
    xcb_atom_t atom(const char *name) const
    {
        // The 1 asks only for an atom that exists already. Otherwise the result is XCB_ATOM_NONE,
        // which property() turns into an empty text.
        auto *reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    }

    std::string property(xcb_window_t window, xcb_atom_t name) const
    {
        if (name == XCB_ATOM_NONE)
            return {};
        // The length is counted in units of 4 bytes, so at most 1024 bytes of the text are
        // fetched.
        auto *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string text;
        if (reply)
            text.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text;
    }

    xcb_connection_t *m_connection;
};

// --- launch -------------------------------------------------------------------------------

int launch(int argc, char **argv)
{
    if (argc < 3 || std::string_view(argv[1]) != "--") {
        std::fprintf(stderr, "usage: probe launch TITLE -- COMMAND [ARGS...]\n");
        return 2;
    }
    const std::string wanted = argv[0];
    const XConnection x;
    if (!x.ok()) {
        std::fprintf(stderr, "probe launch: no X display\n");
        return 1;
    }
    // Listen before the program exists, so its windows' creation cannot be missed.
    x.listen(x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    // The reply is of no interest, but the server handles requests in order: once it is here, the
    // event mask on the root is in force and the program may start.
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));

    // Taken before fork(), so the printed time includes creating the process and loading the
    // program.
    const std::int64_t started = monotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        // _exit leaves the stdio buffers and exit handlers copied from the parent alone; 127 is
        // the shell's status for a command that cannot be run.
        _exit(127);
    }
    if (child < 0)
        return 1;

    // This is tried at creation and again at mapping, because a new window often has neither its
    // title nor its mapping yet.
    const auto found = [&](xcb_window_t window) {
        if (x.title(window).find(wanted) == std::string::npos || !x.viewable(window))
            return false;
        std::printf("%.3f %u %d\n", static_cast<double>(monotonicNs() - started) / 1e6, window,
                    static_cast<int>(child));
        return true;
    };
    const std::int64_t deadline = started + std::int64_t{30'000'000'000};
    while (monotonicNs() < deadline) {
        // Waiting in slices of 100 ms lets the loop check the deadline even when no event comes.
        xcb_generic_event_t *event = x.nextEvent(100);
        if (!event) {
            if (xcb_connection_has_error(x.get()))
                return 1;
            continue;
        }
        bool done = false;
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto window = reinterpret_cast<xcb_create_notify_event_t *>(event)->window;
            // Listening on the window itself still reports its mapping after a window manager has
            // moved it out of the root into a frame.
            x.listen(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            done = found(window); // mapped before we listened
            break;
        }
        case XCB_MAP_NOTIFY:
            done = found(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
            break;
        default:
            break;
        }
        std::free(event);
        if (done)
            return 0;
    }
    // The command is left running here too, so its pid is printed for the caller.
    std::printf("timeout 0 %d\n", static_cast<int>(child));
    return 1;
}

// --- damage -------------------------------------------------------------------------------

int damage(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: probe damage WINDOW X Y W H SECONDS OUT\n");
        return 2;
    }
    // Base 0 takes both the decimal number launch() prints and the 0x form of other X tools.
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[0], nullptr, 0));
    const int left = std::atoi(argv[1]), top = std::atoi(argv[2]);
    const int right = left + std::atoi(argv[3]), bottom = top + std::atoi(argv[4]);
    // The period starts before the X set-up below, which therefore counts towards SECONDS.
    const auto until = monotonicNs() + static_cast<std::int64_t>(std::atof(argv[5]) * 1e9);
    const File out(std::fopen(argv[6], "w"));
    const XConnection x;
    if (!out || !x.ok())
        return 1;
    stopOnTerm();

    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(x.get(), &xcb_damage_id);
    if (!extension || !extension->present) {
        std::fprintf(stderr, "probe damage: no DAMAGE extension\n");
        return 1;
    }
    // The DAMAGE protocol wants the version agreed before any other request of the extension.
    std::free(xcb_damage_query_version_reply(
        x.get(),
        xcb_damage_query_version(x.get(), XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const xcb_damage_damage_t handle = xcb_generate_id(x.get());
    // At the raw level each drawing is reported by itself, without the damage having to be
    // subtracted in between.
    xcb_damage_create(x.get(), handle, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(x.get());
    std::fprintf(stdout, "ready\n");
    // A piped stdout is buffered in blocks, so without this a waiting script would not see the
    // line until the probe ends.
    std::fflush(stdout);

    while (!g_stopRequested && monotonicNs() < until) {
        xcb_generic_event_t *event = x.nextEvent(100);
        if (!event) {
            if (xcb_connection_has_error(x.get()))
                break; // the server went away
            continue;
        }
        const std::int64_t now = monotonicNs();
        // Extension events are numbered from a base the server assigns, so the type cannot be a
        // constant.
        if ((event->response_type & 0x7f) == extension->first_event + XCB_DAMAGE_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            const xcb_rectangle_t &area = notify->area;
            // Right and bottom edges are exclusive. With X 10 and W 20, `right` is 30: a drawing
            // at x 29 touches the rectangle, one at x 30 does not.
            if (area.x < right && area.x + area.width > left && area.y < bottom &&
                area.y + area.height > top)
                std::fprintf(out.get(), "%lld %u %d %d %d %d\n", static_cast<long long>(now),
                             notify->timestamp, area.x, area.y, area.width, area.height);
        }
        std::free(event);
    }
    return 0;
}

// --- stall --------------------------------------------------------------------------------

// Sleeps until a CLOCK_MONOTONIC time; false when a stop was requested first.
bool sleepUntil(std::int64_t ns)
{
    const timespec until{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
    while (!g_stopRequested) {
        // The time is absolute, so after an interruption the same call can be repeated without
        // working out the rest. The error comes back as the result, not in errno.
        const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (result == 0)
            return true;
        if (result != EINTR)
            return false;
    }
    return false;
}

int stall(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: probe stall PID MILLISECONDS FIRST_S EVERY_S UNTIL_S OUT\n");
        return 2;
    }
    const auto pid = static_cast<pid_t>(std::atoi(argv[0]));
    const auto length = static_cast<std::int64_t>(std::atof(argv[1]) * 1e6);
    const auto every = static_cast<std::int64_t>(std::atof(argv[3]) * 1e9);
    const std::int64_t started = monotonicNs();
    const std::int64_t until = started + static_cast<std::int64_t>(std::atof(argv[4]) * 1e9);
    const File out(std::fopen(argv[5], "w"));
    // A pid of 0 or below would make kill() address whole process groups, and a period of 0 would
    // keep the schedule from advancing.
    if (!out || pid <= 0 || length <= 0 || every <= 0)
        return 1;
    stopOnTerm();
    // Absolute times, so the schedule does not drift by the time each stall takes.
    for (std::int64_t at = started + static_cast<std::int64_t>(std::atof(argv[2]) * 1e9);
         at + length <= until; at += every) {
        if (!sleepUntil(at))
            break;
        // Taken before SIGSTOP, while the second time is taken after SIGCONT, so the written
        // interval encloses the whole stall.
        const std::int64_t stopped = monotonicNs();
        if (kill(pid, SIGSTOP) != 0)
            return 1; // the program is gone
        // Asked to end mid-stall, the program is continued all the same: never leave it stopped.
        sleepUntil(stopped + length);
        kill(pid, SIGCONT);
        std::fprintf(out.get(), "%lld %lld\n", static_cast<long long>(stopped),
                     static_cast<long long>(monotonicNs()));
        // Each stall reaches the file at once, so finished ones can be read while the probe runs.
        std::fflush(out.get());
    }
    return 0;
}

// --- send -------------------------------------------------------------------------------

// The first keycode that gives `keysym` without a modifier, or 0.
xcb_keycode_t keycodeOf(xcb_connection_t *connection, xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto *reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    xcb_keycode_t found = 0;
    if (reply) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < count && found == 0; ++i)
            if (syms[i * reply->keysyms_per_keycode] == keysym)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
        std::free(reply);
    }
    return found;
}

int send(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: probe send WINDOW AT_NS EVENT...\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[0], nullptr, 0));
    const std::int64_t at = std::strtoll(argv[1], nullptr, 10);
    const XConnection x;
    if (!x.ok())
        return 1;
    xcb_connection_t *c = x.get();
    struct Step
    {
        std::uint8_t type;
        xcb_keycode_t detail;
    };
    std::vector<Step> steps;
    const xcb_keycode_t control = keycodeOf(c, 0xffe3);
    for (int i = 2; i < argc; ++i) {
        const std::string event = argv[i];
        if (event.rfind("click:", 0) == 0) {
            int px = 0, py = 0;
            std::sscanf(event.c_str(), "click:%d:%d", &px, &py);
            auto *place = xcb_translate_coordinates_reply(
                c,
                xcb_translate_coordinates(c, window, x.root(), static_cast<std::int16_t>(px),
                                          static_cast<std::int16_t>(py)),
                nullptr);
            if (!place)
                return 1;
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root(), place->dst_x,
                                place->dst_y, 0);
            std::free(place);
            steps.push_back({XCB_BUTTON_PRESS, 1});
            steps.push_back({XCB_BUTTON_RELEASE, 1});
            continue;
        }
        const bool withControl = event.rfind("ctrl:", 0) == 0;
        if (!withControl && event.rfind("key:", 0) != 0) {
            std::fprintf(stderr, "probe send: unknown event %s\n", event.c_str());
            return 2;
        }
        char *end = nullptr;
        const auto keysym =
            static_cast<xcb_keysym_t>(std::strtoul(event.c_str() + event.find(':') + 1, &end, 16));
        const int count = *end == '*' ? std::atoi(end + 1) : 1;
        const xcb_keycode_t key = keycodeOf(c, keysym);
        if (key == 0 || (withControl && control == 0)) {
            std::fprintf(stderr, "probe send: no key for %s\n", event.c_str());
            return 1;
        }
        if (withControl)
            steps.push_back({XCB_KEY_PRESS, control});
        for (int n = 0; n < count; ++n) {
            steps.push_back({XCB_KEY_PRESS, key});
            steps.push_back({XCB_KEY_RELEASE, key});
        }
        if (withControl)
            steps.push_back({XCB_KEY_RELEASE, control});
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // the pointer there
    if (at > 0)
        sleepUntil(at);
    const std::int64_t sent = monotonicNs();
    // Presses a millisecond apart (the X server waits before each): of a burst of clicks within
    // one millisecond, faster than any hand, some are lost on their way to the window.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const bool press = steps[i].type == XCB_BUTTON_PRESS || steps[i].type == XCB_KEY_PRESS;
        xcb_test_fake_input(c, steps[i].type, steps[i].detail, press && i > 0 ? 1 : 0, XCB_NONE, 0,
                            0, 0);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("%lld %lld\n", static_cast<long long>(sent), static_cast<long long>(monotonicNs()));
    return 0;
}

// --- now --------------------------------------------------------------------------------

int now(int argc, char **argv)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: probe now [AT_NS]\n");
        return 2;
    }
    if (argc == 1)
        sleepUntil(std::strtoll(argv[0], nullptr, 10));
    std::printf("%lld\n", static_cast<long long>(monotonicNs()));
    return 0;
}

// --- rewrite ------------------------------------------------------------------------------

class RewriteProbe
{
public:
    RewriteProbe(std::FILE *out, int rounds, std::vector<int> distances)
        : m_out(out)
        , m_rounds(rounds)
        , m_distances(std::move(distances))
    {}

    int run()
    {
        const bool ok =
            m_pulse.connect() &&
            waitFor([this] { return pa_context_get_state(m_pulse.context) == PA_CONTEXT_READY; }) &&
            openStream() && trials();
        if (!ok)
            std::fprintf(stderr, "probe rewrite: the sound server failed us\n");
        return ok ? 0 : 1;
    }

private:
    static constexpr std::int64_t kQueueFrames = 2 * kRate;
    static constexpr std::int64_t kSinkLatencyFrames = kRate / 50; // the program's on PipeWire
    static constexpr std::int64_t kReferenceFrames = kRate / 5;
    static constexpr std::int64_t kClickFrames = 48;
    static constexpr int kChannels = 2;
    static constexpr std::int64_t kFrameBytes = kChannels * sizeof(float);

    // Runs the loop (topping the queue up with silence) until `done`, for at most 5 s.
    template<typename Done> bool waitFor(Done done)
    {
        const std::int64_t deadline = monotonicNs() + 5'000'000'000;
        while (!done()) {
            if (g_stopRequested || monotonicNs() > deadline ||
                pa_mainloop_iterate(m_pulse.loop, 0, nullptr) < 0)
                return false;
            if (m_pulse.stream && pa_stream_get_state(m_pulse.stream) == PA_STREAM_READY)
                topUp();
            usleep(1000);
        }
        return true;
    }

    bool openStream()
    {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
        m_pulse.stream = pa_stream_new(m_pulse.context, "rewrite", &spec, nullptr);
        const auto bytes = [](std::int64_t frames) {
            return static_cast<std::uint32_t>(frames * kFrameBytes);
        };
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = bytes(kQueueFrames);
        attributes.minreq = bytes((kQueueFrames - kSinkLatencyFrames) / 2);
        attributes.prebuf = 0;
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        if (pa_stream_connect_playback(m_pulse.stream, nullptr, &attributes,
                                       PA_STREAM_INTERPOLATE_TIMING, nullptr, nullptr) < 0)
            return false;
        return waitFor([this] { return pa_stream_get_state(m_pulse.stream) == PA_STREAM_READY; });
    }

    void topUp()
    {
        const std::size_t writable = pa_stream_writable_size(m_pulse.stream);
        if (writable == static_cast<std::size_t>(-1) || writable < kFrameBytes)
            return;
        const auto frames = static_cast<std::int64_t>(writable) / kFrameBytes;
        writeAt(m_end, std::vector<float>(static_cast<std::size_t>(frames * kChannels), 0.0f));
        m_end += frames;
    }

    void writeAt(std::int64_t frame, const std::vector<float> &samples)
    {
        pa_stream_write(m_pulse.stream, samples.data(), samples.size() * sizeof(float), nullptr,
                        frame * kFrameBytes, PA_SEEK_ABSOLUTE);
    }

    static void answered(pa_stream *, int, void *self)
    {
        static_cast<RewriteProbe *>(self)->m_answered = true;
    }

    // The frame heard now, from a fresh timing answer, as the program reckons it.
    std::optional<std::int64_t> heard()
    {
        m_answered = false;
        pa_operation *update =
            pa_stream_update_timing_info(m_pulse.stream, &RewriteProbe::answered, this);
        if (update == nullptr || !waitFor([this] { return m_answered; }))
            return std::nullopt;
        pa_operation_unref(update);
        const pa_timing_info *timing = pa_stream_get_timing_info(m_pulse.stream);
        if (timing == nullptr || timing->read_index_corrupt != 0 || timing->playing == 0)
            return std::nullopt;
        std::int64_t usec = static_cast<std::int64_t>(timing->sink_usec);
        usec -= static_cast<std::int64_t>(pa_timeval_age(&timing->timestamp));
        return timing->read_index / kFrameBytes - usec * kRate / 1'000'000;
    }

    bool trials()
    {
        const auto putClick = [](std::vector<float> &samples, std::int64_t at) {
            for (std::int64_t i = 0; i < kClickFrames; ++i) {
                for (int channel = 0; channel < kChannels; ++channel)
                    samples[static_cast<std::size_t>((at + i) * kChannels + channel)] =
                        i % 2 == 0 ? 0.5f : -0.5f;
            }
        };
        // Play a second first: the start is not what is measured.
        const std::int64_t settled = monotonicNs() + 1'000'000'000;
        if (!waitFor([settled] { return monotonicNs() >= settled; }))
            return false;
        for (int round = 0; round < m_rounds; ++round) {
            for (const int distance : m_distances) {
                const std::optional<std::int64_t> now = heard();
                if (!now)
                    return false;
                const std::int64_t test = *now + distance * kRate / 1000;
                const std::int64_t reference = *now + kReferenceFrames;
                std::vector<float> rest(static_cast<std::size_t>((m_end - test) * kChannels));
                putClick(rest, 0);
                putClick(rest, reference - test);
                writeAt(test, rest);
                std::fprintf(m_out, "%d %lld %lld\n", distance, static_cast<long long>(test),
                             static_cast<long long>(reference));
                const std::int64_t next = monotonicNs() + 1'000'000'000;
                if (!waitFor([next] { return monotonicNs() >= next; }))
                    return false;
            }
        }
        return true;
    }

    std::FILE *m_out;
    int m_rounds;
    std::vector<int> m_distances;
    std::int64_t m_end = 0;
    bool m_answered = false;
    PulseClient m_pulse{"metronome-bench-rewrite"}; // last: closed first
};

int rewrite(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: probe rewrite OUT ROUNDS DISTANCE_MS...\n");
        return 2;
    }
    const File out(std::fopen(argv[0], "w"));
    if (!out)
        return 1;
    std::vector<int> distances;
    for (int i = 2; i < argc; ++i)
        distances.push_back(std::atoi(argv[i]));
    stopOnTerm();
    return RewriteProbe(out.get(), std::atoi(argv[1]), std::move(distances)).run();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "record")
        return record(argc - 2, argv + 2);
    if (command == "launch")
        return launch(argc - 2, argv + 2);
    if (command == "damage")
        return damage(argc - 2, argv + 2);
    if (command == "stall")
        return stall(argc - 2, argv + 2);
    if (command == "send")
        return send(argc - 2, argv + 2);
    if (command == "now")
        return now(argc - 2, argv + 2);
    if (command == "rewrite")
        return rewrite(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: probe record|launch|damage|stall|send|now|rewrite ...\n");
    return 2;
}
