/*
 * Runs the web server as one process-wide instance held in s_serverP. Start builds it and runs
 * Listen on a thread of its own, which publishes the server and then runs RunLoop, while the
 * caller waits with the main thread's events still pumped. RunLoop polls an eventfd and the
 * listening socket and hands each accepted connection to a detached thread running a CWebClient
 * that holds a shared pointer to the server. It stops accepting while kMaxClients are open, and
 * ClientEnded wakes it again. Stop sets i_stoppingB and wakes the loop, which shuts the
 * connections down, waits a short drain and closes the socket. Sessions are keyed by ID under a
 * recursive mutex, and removed sessions are released only after that lock is dropped.
 */
#include "webserver/CWebServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "net/CFBonjour.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"
#include "threads/CThreads.h"
#include "webserver/CWebClient.h"
#include "webserver/CWebSession.h"

namespace {

// Guards s_serverP; Get, GetShared, IsRunning and the publish and clear in Start and Stop all take
// it.
std::mutex s_serverMutex;
std::shared_ptr<CWebServer> s_serverP;

std::mutex s_addressMutex;
std::string s_listenAddress; // empty: every interface
// Shared by Start and PreAlloc, so UpdateResourcesIfNeeded runs at most once per process,
// whichever of them comes first.
std::once_flag s_resourcesChecked;

// Listen retries a busy port every 100 ms for up to this long, about fifty tries.
constexpr double kBindRetrySeconds = 5.0;
// RunLoop waits at most this long for open connections to end after shutting them down.
constexpr double kDrainSeconds = 2.0;

// Adds one to the eventfd's counter, which makes the poll in RunLoop return. The descriptor is
// non-blocking, so this does not stall, and its result is ignored.
void Wake(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

// Waits for done, letting the main thread's events go on meanwhile: a
// connection may be waiting for the main thread.
template <class F>
void WaitPumping(F done) {
    // On the main thread the event loop runs for 10 ms between checks; on any other thread the
    // wait is a 5 ms sleep.
    while (!done()) {
        if (IsPreemptiveThread() || !IsMainThread())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else
            IdleDuration(0.01f, kWait_PumpAll);
    }
}

// The purge of idle anonymous sessions once the table is full, on the main
// thread.
class CMainThread_RestartServer : public CMainThreadProc {
public:
    CMainThread_RestartServer() : CMainThreadProc("CMainThread_RestartServer", false) {}
    void operator()() override {
        // Looks the server up when it runs, so a post handled after Stop finds no server and does
        // nothing.
        if (CWebServer* server = CWebServer::Get()) server->PurgeSessions(false);
    }
};

} // namespace

void LogServer(const char* format, ...) {
    // When server logging is off this is only an atomic load, and nothing is formatted.
    if (!s_logServerB.load()) return;
    va_list args;
    va_start(args, format);
    SuperString text;
    text.vssprintf(format, args);
    va_end(args);
    SuperString line("SERVER: ");
    line.append(text);
    Log(line, true);
}

// ---- Life

bool CWebServer::Start(UInt16 port) {
    const CPreferences* prefs = CPreferences::Get();
    // Missing preferences count as disabled; the enable preference defaults to on.
    if (!prefs || !prefs->GetAs_Bool(kPref_EnableWebServer, true)) return false;
    // Only one server may exist; a second Start asserts and fails.
    if (Get()) {
        AssertAlert("Get() == NULL", __FILE__, __LINE__, true);
        return false;
    }
    if (port == kPrefPort) {
        port = static_cast<UInt16>(prefs->GetAs_SInt16("Web server port number", 0));
        if (const char* test = std::getenv("SONVI_WEB_LISTEN"); test && std::strchr(test, ':'))
            port = static_cast<UInt16>(std::atoi(std::strchr(test, ':') + 1));
    }
    std::call_once(s_resourcesChecked, [] { UpdateResourcesIfNeeded(); });
    SuperString venue;
    if (CSongDatabase* db = CSongDatabase::Get()) venue = db->GetVenueName(false);

    // The thread below captures this shared pointer, so the server lives as long as the thread,
    // even after Stop clears s_serverP.
    std::shared_ptr<CWebServer> server(new CWebServer(port, venue));
    std::atomic<int> started{0}; // 1 listening, -1 gave up
    server->i_thread = std::thread([server, port, &started] {
        SetUpThread(0, false);
        pthread_setname_np(pthread_self(), "CWebServer_Run");
        const bool ok = server->Listen(port);
        if (ok) {
            // Published before started is set, so IsRunning is already true when Start returns.
            server->i_runningB = true;
            {
                std::lock_guard<std::mutex> lock(s_serverMutex);
                s_serverP = server;
            }
            Logf("SERVER: started on port: %d\n", int(server->i_port));
            server->Bonjour_Restart();
        }
        // This is the thread's last touch of the caller's local started, which Start keeps alive
        // until it sees a nonzero value.
        started = ok ? 1 : -1;
        if (ok) server->RunLoop();
        SetDownThread();
    });
    // Keeps main-thread events going while Listen retries for up to kBindRetrySeconds.
    WaitPumping([&] { return started.load() != 0; });
    if (started.load() < 0) {
        // On failure the thread has nothing left but SetDownThread, so the join returns promptly.
        server->i_thread.join();
        return false;
    }
    return IsRunning();
}

bool CWebServer::Restart(UInt16) {
    if (Get()) Stop();
    CPreferences* prefs = CPreferences::Get();
    bool result = false;
    if (prefs) {
        // Forced on for this call only, the stored value put back unmarked.
        const bool was = prefs->GetAs_Bool(kPref_EnableWebServer, true);
        const bool wasDirty = prefs->IsDirty();
        prefs->SetValue(kPref_EnableWebServer, true);
        result = Start(kPrefPort);
        prefs->SetValue(kPref_EnableWebServer, was);
        // Clears the dirty mark only if the preferences were clean before, so the two SetValue
        // calls alone leave them unmarked.
        if (!wasDirty) prefs->ClearDirty();
    }
    // A failed start is followed by Stop, which does nothing when no server was published.
    if (!result) Stop();
    return result;
}

void CWebServer::Stop() {
    std::shared_ptr<CWebServer> server = GetShared();
    if (!server) return;
    // RunLoop tests this flag after each wake, and Listen tests it before each bind try.
    server->i_stoppingB = true;
    Wake(server->i_wakeFd);
    if (server->i_thread.joinable()) {
        // Stop called from the server's own thread cannot join itself, so the thread is detached
        // instead.
        if (server->i_thread.get_id() == std::this_thread::get_id()) {
            server->i_thread.detach();
        } else {
            std::atomic<bool> ended{false};
            // The thread ends within the drain time; the main thread's events
            // go on meanwhile.
            std::thread waiter([&] {
                server->i_thread.join();
                ended = true;
            });
            WaitPumping([&] { return ended.load(); });
            // The helper has already set ended, so this join returns at once.
            waiter.join();
        }
    }
    {
        std::lock_guard<std::mutex> lock(s_serverMutex);
        // Cleared only if it is still this server, so a newer server published meanwhile is left
        // alone.
        if (s_serverP == server) s_serverP.reset();
    }
    server->i_runningB = false;
}

bool CWebServer::IsRunning() {
    std::lock_guard<std::mutex> lock(s_serverMutex);
    return s_serverP && s_serverP->i_runningB.load();
}

// Returns a borrowed pointer. The object is kept alive only by s_serverP and the threads' shared
// pointers, while GetShared returns an owning copy.
CWebServer* CWebServer::Get() {
    std::lock_guard<std::mutex> lock(s_serverMutex);
    return s_serverP.get();
}

std::shared_ptr<CWebServer> CWebServer::GetShared() {
    std::lock_guard<std::mutex> lock(s_serverMutex);
    return s_serverP;
}

void CWebServer::PreAlloc() {
    std::call_once(s_resourcesChecked, [] { UpdateResourcesIfNeeded(); });
}

// Takes effect at the next Listen. Null or empty means every interface, unless SONVI_WEB_LISTEN
// names an address.
void CWebServer::SetListenAddress(const char* ipv4) {
    std::lock_guard<std::mutex> lock(s_addressMutex);
    s_listenAddress = ipv4 ? ipv4 : "";
}

CWebServer::CWebServer(UInt16, const SuperString& venue) : i_venue(venue) {
    // Non-blocking, so neither Wake nor the counter read in RunLoop blocks; i_port is set later by
    // Listen.
    i_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    LogServer("starting up");
}

CWebServer::~CWebServer() {
    // A server never stopped (the process ends) leaves its thread be.
    if (i_thread.joinable()) i_thread.detach();
    CFBonjour* bonjour = CFBonjour::Get();
    // Cancels the Bonjour registration if it is still held, as RunLoop does on its way out.
    if (i_bonjourB) bonjour->CancelTask(&bonjour->i_serverTaskP);
    i_bonjourB = false;
    if (i_listenFd >= 0) ::close(i_listenFd);
    {
        // PurgeSessions locks this same recursive mutex again, which the recursion permits. With
        // all true every session is removed, and the assert checks that the table came out empty.
        std::lock_guard<std::recursive_mutex> lock(i_sessionMutex);
        LogServer("Cleaning up %d web session(s)", int(i_sessionMap.size()));
        PurgeSessions(true);
        if (!i_sessionMap.empty()) AssertAlert("i_sessionMap.empty()", __FILE__, __LINE__, true);
    }
    LogServer("stopped.");
    if (i_wakeFd >= 0) ::close(i_wakeFd);
}

bool CWebServer::Listen(UInt16 port) {
    std::string address;
    {
        std::lock_guard<std::mutex> lock(s_addressMutex);
        address = s_listenAddress;
    }
    if (const char* test = std::getenv("SONVI_WEB_LISTEN"); address.empty() && test)
        address = std::string(test).substr(0, std::string(test).find(':'));
    const auto first = std::chrono::steady_clock::now();
    int lastErr = 0;
    for (;;) {
        // Tested on each try, so Stop can end the retrying early.
        if (i_stoppingB.load()) return false;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd >= 0) {
            const int one = 1;
            // SO_REUSEADDR lets the port be bound again while an earlier socket on it lingers in
            // TIME_WAIT.
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            sa.sin_addr.s_addr = htonl(INADDR_ANY);
            if (!address.empty()) inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, SOMAXCONN) == 0) {
                socklen_t len = sizeof sa;
                // Reads back the bound port, which differs from port when port is 0 and the system
                // picks one.
                getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
                i_listenFd = fd;
                i_port = ntohs(sa.sin_port);
                return true;
            }
            // errno is saved before close can change it.
            lastErr = errno;
            ::close(fd);
        } else {
            lastErr = errno;
        }
        // A port below 1024 refused for want of the right will not be
        // granted by waiting.
        if (lastErr == EACCES || lastErr == EPERM) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Gives up once kBindRetrySeconds have passed since the first try.
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count() >= kBindRetrySeconds) break;
    }
    LogServer("CWebServer Error: cannot listen on port %d: %s", int(port), strerror(lastErr));
    SuperString title = SSLocalize("Web Server Not Started");
    SuperString text = SSLocalize("Problem starting the Sonvi web server. Make sure the specified port (%d) isn't in "
                                  "use. Only port 80 or ports >= 1024 are valid.");
    SuperString message;
    message.ssprintf(text.utf8_cstr(), int(port));
    PostAlert(title.utf8_cstr(), message.utf8_cstr());
    return false;
}

void CWebServer::Bonjour_Restart() {
    CFBonjour* bonjour = CFBonjour::Get();
    // Any earlier registration is cancelled first, so calling this again re-registers with the
    // current venue name and port.
    if (i_bonjourB) bonjour->CancelTask(&bonjour->i_serverTaskP);
    i_bonjourB = false;
    SuperString name("Sonvi: ");
    name.append(i_venue);
    // Registered as an HTTP service named after the venue on the port Listen actually bound; for
    // example, venue "Main Hall" gives "Sonvi: Main Hall".
    const CFStreamError err =
        bonjour->NewTask(&bonjour->i_serverTaskP, CFBonjour::kServiceType_REGISTER, "", "_http._tcp", name, i_port);
    if (err.error == 0) {
        i_bonjourB = true;
        return;
    }
    // Without a DNS-SD service (no Avahi daemon) phones find the server by
    // its address: the failure's line is all.
    if (err.error == dnssd::kErr_NotRunning) return;
    PostAlert(SSLocalize("There was an error enabling Bonjour").utf8_cstr(), nullptr);
}

void CWebServer::RunLoop() {
    for (;;) {
        bool canAccept;
        {
            std::lock_guard<std::mutex> lock(i_clientsMutex);
            // Read under the lock that connection threads also take in ClientEnded.
            canAccept = i_clientCount < kMaxClients;
        }
        // At kMaxClients the listening socket is polled for no events, so nothing is accepted
        // until ClientEnded wakes the loop and the count is read again.
        pollfd fds[2] = {{i_wakeFd, POLLIN, 0}, {i_listenFd, static_cast<short>(canAccept ? POLLIN : 0), 0}};
        // An interrupted poll goes round again; any other poll error ends the loop and starts the
        // drain.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            uint64_t n;
            // Empties the eventfd's counter, so the next poll blocks until a new Wake.
            [[maybe_unused]] ssize_t r = ::read(i_wakeFd, &n, sizeof n);
        }
        // Tested after the wake is drained, so Stop's wake always breaks the loop.
        if (i_stoppingB.load()) break;
        if (!(fds[1].revents & POLLIN)) continue;
        const int fd = ::accept4(i_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is ignored, and the loop polls again.
        if (fd < 0) continue;
        {
            std::lock_guard<std::mutex> lock(i_clientsMutex);
            // Counted before the thread starts, so each decrement in ClientEnded has a matching
            // increment.
            i_clientFds[fd] = true;
            ++i_clientCount;
        }
        // Each connection thread holds the server through this pointer, so the server outlives
        // every connection, even past Stop.
        std::shared_ptr<CWebServer> self = shared_from_this();
        try {
            std::thread([self, fd] {
                SetUpThread(0, false);
                pthread_setname_np(pthread_self(), "serve socket");
                {
                    // The client is destroyed within this scope, before ClientEnded, so the count
                    // falls only after its work is done.
                    CWebClient client(fd, self);
                    client.Run();
                }
                self->ClientEnded();
                SetDownThread();
            }).detach();
        } catch (...) {
            // No thread to be had: the connection is closed unserved.
            LogServer("CWebServer Error: no thread for a connection");
            std::lock_guard<std::mutex> lock(i_clientsMutex);
            i_clientFds.erase(fd);
            ::close(fd);
            --i_clientCount;
        }
    }
    // Draining: every connection is closed; a connection still busy after
    // the drain time keeps the server object alive until it ends.
    CloseClients();
    {
        std::unique_lock<std::mutex> lock(i_clientsMutex);
        // Waits until the count reaches zero or kDrainSeconds pass; ClientEnded notifies the
        // condition each time a connection ends.
        i_clientsChanged.wait_for(lock, std::chrono::duration<double>(kDrainSeconds),
                                  [&] { return i_clientCount == 0; });
    }
    CFBonjour* bonjour = CFBonjour::Get();
    if (i_bonjourB) bonjour->CancelTask(&bonjour->i_serverTaskP);
    i_bonjourB = false;
    if (i_listenFd >= 0) {
        ::close(i_listenFd);
        i_listenFd = -1;
    }
}

void CWebServer::ClientEnded() {
    {
        std::lock_guard<std::mutex> lock(i_clientsMutex);
        --i_clientCount;
    }
    // Wakes the drain wait in RunLoop. The eventfd wakes the poll, so the listening socket is
    // re-armed if the cap had been reached.
    i_clientsChanged.notify_all();
    Wake(i_wakeFd);
}

void CWebServer::CloseClients() {
    std::lock_guard<std::mutex> lock(i_clientsMutex);
    // shutdown, not close, makes blocked reads and writes on each socket return while the
    // descriptors stay open for their own threads.
    for (const auto& kv : i_clientFds) ::shutdown(kv.first, SHUT_RDWR);
}

int CWebServer::CountClients() const {
    std::lock_guard<std::mutex> lock(i_clientsMutex);
    return i_clientCount;
}

// ---- Sessions

std::shared_ptr<CWebSession> CWebServer::SessionExists(const SuperString& sessionID) {
    std::lock_guard<std::recursive_mutex> lock(i_sessionMutex);
    // Looked up by the ID's UTF-8 text. The shared pointer returned keeps the session alive even
    // if it is removed meanwhile.
    const auto it = i_sessionMap.find(sessionID.utf8_cstr());
    if (it == i_sessionMap.end()) {
        LogServer("Doesn't Exist (ID): %s", sessionID.utf8_cstr());
        return nullptr;
    }
    it->second->LogInfo("Exists (ID)");
    return it->second;
}

bool CWebServer::SessionExists(const CWebSession* sessionP) {
    std::lock_guard<std::recursive_mutex> lock(i_sessionMutex);
    // Compares addresses only, by a linear scan; the session is never dereferenced.
    for (const auto& kv : i_sessionMap)
        if (kv.second.get() == sessionP) return true;
    LogServer("Doesn't Exist (Ptr): %s", PtrToString(sessionP).utf8_cstr());
    return false;
}

void CWebServer::InsertSession(const std::shared_ptr<CWebSession>& session) {
    if (!session) return;
    const std::string id = session->GetSessionID().utf8_cstr();
    // A session with no ID is refused with an assert and not inserted.
    if (id.empty()) {
        AssertAlert("!sessionP->i_sessionID.empty()", __FILE__, __LINE__, true);
        return;
    }
    size_t count;
    {
        std::lock_guard<std::recursive_mutex> lock(i_sessionMutex);
        const auto it = i_sessionMap.find(id);
        if (it == i_sessionMap.end()) {
            i_sessionMap.emplace(id, session);
            session->LogInfo("Inserting");
        } else {
            // A duplicate ID keeps the entry already in the table.
            if (it->second != session) AssertAlert("it->second == sessionP", __FILE__, __LINE__, true);
            LogServer("Already Inserted");
        }
        count = i_sessionMap.size();
    }
    // Posted outside the table lock once the table holds kMaxSessions or more, and again on every
    // insertion while it stays that large.
    if (count >= static_cast<size_t>(kMaxSessions)) (new CMainThread_RestartServer)->call(kCMT_Post);
}

void CWebServer::DeleteSession(CWebSession* sessionP) {
    std::shared_ptr<CWebSession> doomed;
    {
        std::lock_guard<std::recursive_mutex> lock(i_sessionMutex);
        const auto it = i_sessionMap.find(sessionP->GetSessionID().utf8_cstr());
        // Removes only the very object passed, so a different session now holding the same ID is
        // left alone.
        if (it == i_sessionMap.end() || it->second.get() != sessionP) return;
        sessionP->LogInfo("Removing");
        doomed = std::move(it->second);
        i_sessionMap.erase(it);
    }
    // Freed here unless a request still uses it; its own locks are not taken
    // under the table's.
    doomed.reset();
}

void CWebServer::PurgeSessions(bool all) {
    std::vector<std::shared_ptr<CWebSession>> doomed;
    {
        std::lock_guard<std::recursive_mutex> lock(i_sessionMutex);
        for (auto it = i_sessionMap.begin(); it != i_sessionMap.end();) {
            CWebSession* s = it->second.get();
            // A logged-in singer and a session a request uses stay.
            if (all || (s->GetSingerID() == 0 && s->CountUsers() == 0)) {
                s->LogInfo("Orphaned Deleting");
                // Moved out and erased while locked; the sessions are destroyed by the clear
                // below, after the lock is released.
                doomed.push_back(std::move(it->second));
                it = i_sessionMap.erase(it);
            } else {
                ++it;
            }
        }
    }
    doomed.clear();
}

size_t CWebServer::CountSessions() {
    std::lock_guard<std::recursive_mutex> lock(i_sessionMutex);
    return i_sessionMap.size();
}

void CWebServer::LogSessions() {
    std::lock_guard<std::recursive_mutex> lock(i_sessionMutex);
    for (const auto& kv : i_sessionMap) kv.second->LogInfo("Logging");
}
