#pragma once
// The singers' web server: one per process. It listens on TCP (IPv4, every
// interface) on a thread of its own, advertises itself over DNS-SD under the
// venue's name, serves each connection on a thread of its own (at most 256
// at once; later ones wait in the listen backlog) and owns the table of
// login sessions. The application starts, restarts, stops and asks it.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/SuperString.h"
#include "webserver/CLoginThrottle.h"

class CFBonjourTask;
class CWebSession;
class CWebClient;

// The server's log line "SERVER: ...", written only while "Enable Logging"
// and "Log Networking" are both on.
void LogServer(const char* format, ...) __attribute__((format(printf, 1, 2)));

class CWebServer : public std::enable_shared_from_this<CWebServer> {
public:
    static constexpr UInt16 kPrefPort = 0xFFFF;
    static constexpr int kMaxClients = 256;
    static constexpr int kMaxSessions = 100;

    // Starts the server on the port (kPrefPort: "Web server port number";
    // 0: a port the kernel picks) while "Enable web server" is on; true when
    // it listens.
    static bool Start(UInt16 port = kPrefPort);
    // Stops a running server and starts one on the preference's port, the
    // preference forced on for the call.
    static bool Restart(UInt16 port = kPrefPort);
    // Stops the server, closing its connections, and returns once it is gone.
    static void Stop();
    static bool IsRunning();
    static CWebServer* Get();
    static std::shared_ptr<CWebServer> GetShared();
    // The page folder's check and installation, once per process before the
    // first start (main thread: it may ask the user).
    static void PreAlloc();
    static void UpdateResourcesIfNeeded();
    // The default folder whose "server" the pages are read from: the
    // resources until the user's copy is known to be usable, then the
    // program's preferences folder.
    static long GetResourceFolder();
    static void SetResourceFolder(long index);
    static void PostDispose() {}

    // The IPv4 address to listen on; tests listen on "127.0.0.1" only. The
    // test programs' environment has SONVI_WEB_LISTEN ("127.0.0.1:0": that
    // address, and a port the kernel picks in place of the preference's), so
    // that a program started by a test never listens beyond the loopback.
    static void SetListenAddress(const char* ipv4);

    UInt16 GetPort() const { return i_port; }
    CLoginThrottle& GetLoginThrottle() { return i_loginThrottle; }
    int CountClients() const;
    bool BonjourRegistered() const { return i_bonjourB; }

    // ---- The session table. Lookups are exact.
    std::shared_ptr<CWebSession> SessionExists(const SuperString& sessionID);
    bool SessionExists(const CWebSession* sessionP);
    void InsertSession(const std::shared_ptr<CWebSession>& session);
    void DeleteSession(CWebSession* sessionP);
    // all: every session; otherwise the anonymous ones no request uses.
    void PurgeSessions(bool all);
    size_t CountSessions();
    void LogSessions();

    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

private:
    friend class CWebClient;
    explicit CWebServer(UInt16 port, const SuperString& venue);
    // Binds and listens, retrying a busy port for 5 s; false when it gave up.
    bool Listen(UInt16 port);
    void Bonjour_Restart();
    void RunLoop();
    void ClientEnded();
    void CloseClients();

    UInt16 i_port = 0xFFFF;
    CLoginThrottle i_loginThrottle;
    bool i_bonjourB = false;
    SuperString i_venue;
    std::recursive_mutex i_sessionMutex;
    std::map<std::string, std::shared_ptr<CWebSession>> i_sessionMap;
    mutable std::mutex i_clientsMutex;
    std::condition_variable i_clientsChanged;
    std::map<int, bool> i_clientFds; // open connection sockets
    int i_clientCount = 0;
    int i_listenFd = -1;
    int i_wakeFd = -1;
    std::atomic<bool> i_stoppingB{false};
    std::atomic<bool> i_runningB{false};
    std::thread i_thread;
};
