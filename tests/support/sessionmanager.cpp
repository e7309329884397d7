// A small X session manager for the tests: it speaks XSMP (libSM over ICE) to one client, as a
// desktop's session manager does, and lets a test ask that client to save or to end with the
// session.
//
// Prints "listening <SESSION_MANAGER value>" once it listens, then a line for each thing the client
// does: "registered", "save-done", "interact-request", "closed". Reads commands from its standard
// input, a line each:
//   save    a checkpoint: SaveYourself(both, shutdown False, interact none)
//   logout  the end of the session: SaveYourself(global, shutdown True, interact none), then Die
//           once the client has said it is done
// Exits when the client has closed its connection after a logout, or when its input ends.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Session
{
    SmsConn client = nullptr;
    IceConn connection = nullptr;
    bool dieWhenSaved = false;
};

Session g_session; // the libSM callbacks reach it through their manager data as well

void say(const char *event)
{
    std::printf("%s\n", event);
    std::fflush(stdout);
}

Status registerClient(SmsConn client, SmPointer, char *previousId)
{
    char *id = SmsGenerateClientID(client);
    std::string fallback = "1metronome-test-" + std::to_string(getpid());
    const Status status = SmsRegisterClientReply(client, id != nullptr ? id : fallback.data());
    std::free(id);
    say("registered");
    // As the protocol asks of a session manager for a client new to the session: a first local
    // save, which stores nothing the client owns.
    if (previousId == nullptr)
        SmsSaveYourself(client, SmSaveLocal, False, SmInteractStyleNone, False);
    std::free(previousId);
    return status;
}

void interactRequest(SmsConn client, SmPointer, int)
{
    say("interact-request");
    SmsInteract(client);
}

void interactDone(SmsConn, SmPointer, Bool) {}

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void saveYourselfPhase2Request(SmsConn client, SmPointer)
{
    SmsSaveYourselfPhase2(client);
}

void saveYourselfDone(SmsConn client, SmPointer, Bool)
{
    say("save-done");
    if (g_session.dieWhenSaved)
        SmsDie(client);
    else
        SmsSaveComplete(client);
}

void closeConnection(SmsConn client, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    SmsCleanUp(client);
    g_session.client = nullptr;
}

void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn client, SmPointer)
{
    SmsReturnProperties(client, 0, nullptr);
}

Status newClient(SmsConn client, SmPointer, unsigned long *mask, SmsCallbacks *callbacks,
                 char **failure)
{
    if (g_session.client != nullptr) {
        *failure = strdup("this session manager takes one client");
        return False;
    }
    g_session.client = client;
    std::memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    return True;
}

// A client that goes away is expected (it ends with the session): libICE's default would end
// the session manager with it.
void ignoreIoError(IceConn) {}

// The test's own private session: anyone who can reach the socket may join.
Bool anyHost(char *)
{
    return True;
}

void command(const std::string &line)
{
    if (g_session.client == nullptr) {
        say("no-client");
        return;
    }
    if (line == "save") {
        SmsSaveYourself(g_session.client, SmSaveBoth, False, SmInteractStyleNone, False);
    } else if (line == "logout") {
        g_session.dieWhenSaved = true;
        SmsSaveYourself(g_session.client, SmSaveGlobal, True, SmInteractStyleNone, False);
    }
    IceFlush(SmsGetIceConnection(g_session.client));
}

} // namespace

int main()
{
    char error[256] = {};
    IceSetIOErrorHandler(ignoreIoError);
    if (!SmsInitialize("metronome-tests", "1", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "sessionmanager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "sessionmanager: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], anyHost);
    char *ids = IceComposeNetworkIdList(count, listeners);
    std::printf("listening %s\n", ids);
    std::fflush(stdout);
    std::free(ids);

    std::string input;
    bool inputOpen = true;
    for (;;) {
        std::vector<pollfd> watched;
        watched.push_back({inputOpen ? STDIN_FILENO : -1, POLLIN, 0});
        for (int i = 0; i < count; ++i)
            watched.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        if (g_session.connection != nullptr)
            watched.push_back({IceConnectionNumber(g_session.connection), POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;

        if ((watched[0].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                return 0;
            input.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                command(input.substr(0, end));
                input.erase(0, end + 1);
            }
        }
        for (int i = 0; i < count; ++i) {
            if ((watched[1 + i].revents & POLLIN) == 0 || g_session.connection != nullptr)
                continue;
            IceAcceptStatus status{};
            g_session.connection = IceAcceptConnection(listeners[i], &status);
        }
        if (g_session.connection != nullptr &&
            (watched.back().revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            watched.back().fd == IceConnectionNumber(g_session.connection)) {
            if (IceProcessMessages(g_session.connection, nullptr, nullptr) ==
                IceProcessMessagesIOError) {
                IceSetShutdownNegotiation(g_session.connection, False);
                IceCloseConnection(g_session.connection);
                g_session.connection = nullptr;
                g_session.client = nullptr;
                say("closed");
                if (g_session.dieWhenSaved)
                    return 0;
            }
        }
    }
}
