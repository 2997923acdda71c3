#pragma once
// One browser's stay at the singers' pages, named by the cookie "sessionid":
// which singer logged in, his recent search, the time of his last activity
// and the auto-logout timer. The server's table owns the sessions through
// shared pointers, and each request that uses a session holds one too, so a
// session taken out of the table (a purge, a logout, an expiry) lives on
// until its last request ends.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "foundation/SuperString.h"

class CWebClient;
class CSinger;
class QTimer;

class CWebSession : public std::enable_shared_from_this<CWebSession> {
public:
    CWebSession(CWebClient* clientP, int pathType, const SuperString& url);
    ~CWebSession();
    CWebSession(const CWebSession&) = delete;
    CWebSession& operator=(const CWebSession&) = delete;

    // 32 hexadecimal digits from the system's random source, taken once.
    SuperString GetSessionID();
    // Last activity := now.
    void Checkin();
    int64_t GetLastActivity() const { return i_lastActivity.load(); }

    // The logged-in singer by ID (0: nobody). The singer itself is looked up
    // on the main thread when needed, so a singer deleted meanwhile is found
    // gone instead of used.
    unsigned long GetSingerID() const { return i_singerID.load(); }
    void SetSingerID(unsigned long singerID) { i_singerID.store(singerID); }
    // Main thread: the singer, or null when none is logged in or he is gone.
    CSinger* GetSinger() const;
    void SetSinger(CSinger* singerP);

    // Login by name or by the singer's number (digits only): true when the
    // password matches the singer's stored digest (an empty stored password
    // takes an empty one). Starts the auto-logout timer.
    bool Authenticate(const SuperString& nameOrID, const SuperString& password);

    SuperString GetSearch();
    void SetSearch(const SuperString& text);

    void AddClient(CWebClient* clientP);
    void RemoveClient(CWebClient* clientP);
    // Detaches every connection; with revoke, logs the session out instead
    // (which ends it).
    void RemoveAllClients(bool revoke);
    // Requests using the session now.
    int CountUsers() const { return i_users.load(); }
    void AddUser() { ++i_users; }
    void RemoveUser() { --i_users; }

    // The auto-logout check: a logged-in session idle longer than the
    // time-out is logged out and deleted; otherwise the first check of a
    // logged-in session starts the repeating timer.
    void CB_Timer();
    void RemoveTimer();
    bool HasTimer() const;
    // The timer's period in seconds, 0 without one.
    int TimerSeconds() const { return i_timerSeconds.load(); }
    bool TimerInvalidated() const { return i_timerInvalidB.load(); }

    void LogInfo(const char* label);

    // The auto-logout time-out: "Timeout in seconds" taken as unsigned, at
    // least 60.
    static unsigned TimeoutSeconds();
    // The clock of activity and expiry, in whole seconds; tests set their own.
    static int64_t Now();
    static void SetClock(std::function<int64_t()> clock);

    int i_pathType;
    SuperString i_url;
    std::atomic<int> i_lastListResult{0};
    std::atomic<double> i_lastListTime{0};

private:
    friend class CWebServer;
    std::mutex i_searchMutex;
    SuperString i_recentSearch;
    std::atomic<unsigned long> i_singerID{0};
    std::atomic<int64_t> i_lastActivity{0};
    SuperString i_sessionID;
    std::mutex i_idMutex;
    std::mutex i_clientSetMutex;
    std::set<CWebClient*> i_clientSet;
    std::atomic<int> i_users{0};
    bool i_inTimerB = false;
    // The timer lives on the main thread; these say what it is.
    mutable std::mutex i_timerMutex;
    QTimer* i_timerP = nullptr;
    std::atomic<int> i_timerSeconds{0};
    std::atomic<bool> i_timerInvalidB{false};
};
