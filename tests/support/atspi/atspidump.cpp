// Prints what a screen reader can read of a running application: its accessible tree, one object a
// line, parents before children, as
//   role<TAB>name<TAB>text or value<TAB>description<TAB>states
// where "states" lists the states a listener hears (checked, focused), comma-separated. In the
// fields a backslash, tab, line feed and carriage return are written \\, \t, \n and \r.
//
// Usage: metronome_atspi_dump [--app NAME]   (NAME defaults to "metronome")
//        metronome_atspi_dump [--app NAME] --do ROLE OBJECT ACTION
//        metronome_atspi_dump [--app NAME] --watch EVENT [--watch EVENT...]
// The second form does what a screen reader's user does: it performs ACTION (its name, as "Press"
// or "Increase", in any case) on the first object of that role and name, and prints nothing.
// The third listens as a screen reader does: once the application knows of the listener it prints
// "ready", then a line for each event of those types ("object:state-changed:showing") from the
// application, as
//   type<TAB>detail1<TAB>text the event carries<TAB>source<TAB>labels
// where "source" is the event's object in the five fields above, and "labels" the text of the
// labels it holds that are showing, one a field: what a screen reader reads of a notification.
// It ends when its standard input does.
// Exit status: 0 when the application was found and printed (or the action done, or the standard
// input ended), 1 when no application of that name is on the accessibility bus (or no such object
// or action), 2 for bad arguments or no bus at all.

#include <atspi/atspi.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bounds, so that a broken or hostile tree can never keep us busy for long.
constexpr int kMaxDepth = 40;
constexpr int kMaxChildren = 2000;
constexpr int kMaxTextCharacters = 10000;

struct GObjectRelease
{
    void operator()(void *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<typename T> using Ref = std::unique_ptr<T, GObjectRelease>;

// Takes a string libatspi allocated; a failed call leaves an empty string.
std::string take(gchar *text, GError *&error)
{
    std::string result = text ? text : "";
    g_free(text);
    g_clear_error(&error);
    return result;
}

std::string escaped(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::string textOf(AtspiAccessible *object)
{
    GError *error = nullptr;
    if (const Ref<AtspiText> text{atspi_accessible_get_text_iface(object)}) {
        gint count = atspi_text_get_character_count(text.get(), &error);
        g_clear_error(&error);
        count = count < 0 ? 0 : (count > kMaxTextCharacters ? kMaxTextCharacters : count);
        return take(atspi_text_get_text(text.get(), 0, count, &error), error);
    }
    if (const Ref<AtspiValue> value{atspi_accessible_get_value_iface(object)}) {
        const double current = atspi_value_get_current_value(value.get(), &error);
        g_clear_error(&error);
        char number[64];
        if (current == std::floor(current) && std::fabs(current) < 1e15)
            std::snprintf(number, sizeof number, "%.0f", current);
        else
            std::snprintf(number, sizeof number, "%g", current);
        return number;
    }
    return {};
}

std::string statesOf(AtspiAccessible *object)
{
    const Ref<AtspiStateSet> states{atspi_accessible_get_state_set(object)};
    if (!states)
        return {};
    std::string result;
    const std::pair<AtspiStateType, const char *> heard[] = {{ATSPI_STATE_CHECKED, "checked"},
                                                             {ATSPI_STATE_FOCUSED, "focused"}};
    for (const auto &[state, name] : heard) {
        if (atspi_state_set_contains(states.get(), state))
            result += (result.empty() ? "" : ",") + std::string(name);
    }
    return result;
}

// The role's name, as at-spi2-core 2.46 (Debian 12) gives it: 2.56 (Debian 13) renamed some roles
// ("push button" became "button"), and the tests read one name on both. Told by the role's
// number, which both versions share.
std::string roleOf(AtspiAccessible *object)
{
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    g_clear_error(&error);
    if (role == ATSPI_ROLE_PUSH_BUTTON)
        return "push button";
    return take(atspi_accessible_get_role_name(object, &error), error);
}

// The object's children (at most kMaxChildren); those that cannot be read are left out.
std::vector<Ref<AtspiAccessible>> childrenOf(AtspiAccessible *object)
{
    std::vector<Ref<AtspiAccessible>> children;
    GError *error = nullptr;
    const gint count = object ? atspi_accessible_get_child_count(object, &error) : 0;
    g_clear_error(&error);
    for (gint i = 0; i < count && i < kMaxChildren; ++i) {
        Ref<AtspiAccessible> child{atspi_accessible_get_child_at_index(object, i, &error)};
        g_clear_error(&error);
        if (child)
            children.push_back(std::move(child));
    }
    return children;
}

// The applications of that name on the accessibility bus.
std::vector<Ref<AtspiAccessible>> applicationsNamed(const std::string &wanted)
{
    const Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
    std::vector<Ref<AtspiAccessible>> applications = childrenOf(desktop.get());
    std::erase_if(applications, [&wanted](const Ref<AtspiAccessible> &application) {
        GError *error = nullptr;
        return take(atspi_accessible_get_name(application.get(), &error), error) != wanted;
    });
    return applications;
}

// The object's five fields, without the end of the line.
void printFields(AtspiAccessible *object)
{
    GError *error = nullptr;
    const std::string role = roleOf(object);
    const std::string name = take(atspi_accessible_get_name(object, &error), error);
    const std::string description = take(atspi_accessible_get_description(object, &error), error);
    std::printf("%s\t%s\t%s\t%s\t%s", escaped(role).c_str(), escaped(name).c_str(),
                escaped(textOf(object)).c_str(), escaped(description).c_str(),
                statesOf(object).c_str());
}

void print(AtspiAccessible *object, int depth)
{
    printFields(object);
    std::printf("\n");

    if (depth >= kMaxDepth)
        return;
    for (const Ref<AtspiAccessible> &child : childrenOf(object))
        print(child.get(), depth + 1);
}

// The first object of this role and name at or below `object`.
Ref<AtspiAccessible> findObject(AtspiAccessible *object, const std::string &role,
                                const std::string &name, int depth)
{
    GError *error = nullptr;
    if (roleOf(object) == role && take(atspi_accessible_get_name(object, &error), error) == name)
        return Ref<AtspiAccessible>{static_cast<AtspiAccessible *>(g_object_ref(object))};
    if (depth >= kMaxDepth)
        return {};
    for (const Ref<AtspiAccessible> &child : childrenOf(object)) {
        if (Ref<AtspiAccessible> found = findObject(child.get(), role, name, depth + 1))
            return found;
    }
    return {};
}

// Performs the action named on the object; whether it was there and done.
bool perform(AtspiAccessible *object, const std::string &wanted)
{
    const Ref<AtspiAction> action{atspi_accessible_get_action_iface(object)};
    if (!action)
        return false;
    GError *error = nullptr;
    const gint count = atspi_action_get_n_actions(action.get(), &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        const std::string name = take(atspi_action_get_action_name(action.get(), i, &error), error);
        if (g_ascii_strcasecmp(name.c_str(), wanted.c_str()) == 0) {
            const gboolean done = atspi_action_do_action(action.get(), i, &error);
            g_clear_error(&error);
            return done != FALSE;
        }
    }
    return false;
}

// Does what --do asks in the first application of that name.
bool act(const std::string &wanted, const std::string &role, const std::string &name,
         const std::string &actionName)
{
    for (const Ref<AtspiAccessible> &application : applicationsNamed(wanted)) {
        if (const Ref<AtspiAccessible> object = findObject(application.get(), role, name, 0))
            return perform(object.get(), actionName);
    }
    return false;
}

bool isShowing(AtspiAccessible *object)
{
    const Ref<AtspiStateSet> states{atspi_accessible_get_state_set(object)};
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

// The names of the showing labels below `object`, as tab-led fields, parents first.
void printShowingLabels(AtspiAccessible *object, int depth)
{
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    g_clear_error(&error);
    if (depth > 0 && role == ATSPI_ROLE_LABEL && isShowing(object))
        std::printf("\t%s",
                    escaped(take(atspi_accessible_get_name(object, &error), error)).c_str());
    if (depth >= kMaxDepth)
        return;
    for (const Ref<AtspiAccessible> &child : childrenOf(object))
        printShowingLabels(child.get(), depth + 1);
}

struct Watch
{
    std::string application;
    GMainLoop *loop = nullptr;
};

void printEvent(AtspiEvent *event, void *data)
{
    const auto *watch = static_cast<const Watch *>(data);
    GError *error = nullptr;
    const Ref<AtspiAccessible> application{
        event->source ? atspi_accessible_get_application(event->source, &error) : nullptr};
    g_clear_error(&error);
    if (application &&
        take(atspi_accessible_get_name(application.get(), &error), error) == watch->application) {
        const char *carried =
            G_VALUE_HOLDS_STRING(&event->any_data) ? g_value_get_string(&event->any_data) : nullptr;
        std::printf("%s\t%d\t%s\t", escaped(event->type ? event->type : "").c_str(), event->detail1,
                    escaped(carried ? carried : "").c_str());
        printFields(event->source);
        printShowingLabels(event->source, 0);
        std::printf("\n");
        std::fflush(stdout);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

gboolean inputEnded(gint fd, GIOCondition, gpointer data)
{
    char buffer[256];
    if (read(fd, buffer, sizeof buffer) > 0)
        return G_SOURCE_CONTINUE;
    g_main_loop_quit(static_cast<Watch *>(data)->loop);
    return G_SOURCE_REMOVE;
}

// Listens for events of these types until the standard input ends; false when it could not.
bool watch(const std::string &wanted, const std::vector<std::string> &types)
{
    Watch watch{wanted, g_main_loop_new(nullptr, FALSE)};
    AtspiEventListener *listener = atspi_event_listener_new(printEvent, &watch, nullptr);
    bool listening = true;
    for (const std::string &type : types) {
        GError *error = nullptr;
        listening = atspi_event_listener_register(listener, type.c_str(), &error) && listening;
        g_clear_error(&error);
    }
    // The registry tells the application of the listener before it answers us, and the
    // application reads its messages in order: once it has answered a question of ours, it sends
    // the events.
    const std::vector<Ref<AtspiAccessible>> applications = applicationsNamed(wanted);
    for (const Ref<AtspiAccessible> &application : applications) {
        GError *error = nullptr;
        if (GHashTable *attributes = atspi_accessible_get_attributes(application.get(), &error))
            g_hash_table_unref(attributes);
        g_clear_error(&error);
    }
    if (listening && !applications.empty()) {
        std::printf("ready\n");
        std::fflush(stdout);
        g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      inputEnded, &watch);
        g_main_loop_run(watch.loop);
    }
    for (const std::string &type : types)
        atspi_event_listener_deregister(listener, type.c_str(), nullptr);
    g_object_unref(listener);
    g_main_loop_unref(watch.loop);
    return listening && !applications.empty();
}

// Prints every application of that name; returns how many there were.
int printApplications(const std::string &wanted)
{
    const std::vector<Ref<AtspiAccessible>> applications = applicationsNamed(wanted);
    for (const Ref<AtspiAccessible> &application : applications)
        print(application.get(), 0);
    return static_cast<int>(applications.size());
}

} // namespace

int main(int argc, char *argv[])
{
    const char *wanted = "metronome";
    const char *const *action = nullptr; // role, object, action
    std::vector<std::string> watched;    // event types
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app") == 0 && i + 1 < argc) {
            wanted = argv[++i];
        } else if (std::strcmp(argv[i], "--do") == 0 && i + 3 < argc) {
            action = argv + i + 1;
            i += 3;
        } else if (std::strcmp(argv[i], "--watch") == 0 && i + 1 < argc) {
            watched.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--app NAME] [--do ROLE OBJECT ACTION | --watch EVENT...]\n",
                         argv[0]);
            return 2;
        }
    }
    if (action != nullptr && !watched.empty()) {
        std::fprintf(stderr, "%s: --do and --watch do not go together\n", argv[0]);
        return 2;
    }

    if (atspi_init() < 0) {
        std::fprintf(stderr, "%s: no accessibility bus\n", argv[0]);
        return 2;
    }
    // A loaded machine answers slowly; the defaults (a second or so) would drop objects.
    atspi_set_timeout(10000, 20000);

    if (!watched.empty()) {
        const bool listened = watch(wanted, watched);
        atspi_exit();
        return listened ? 0 : 1;
    }
    if (action != nullptr) {
        const bool done = act(wanted, action[0], action[1], action[2]);
        atspi_exit();
        return done ? 0 : 1;
    }
    const int found = printApplications(wanted);
    std::fflush(stdout);
    atspi_exit();
    return found > 0 ? 0 : 1;
}
