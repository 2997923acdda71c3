/*
 * Carries out the session: a random ID fixed at construction, a login checked against the song
 * database on the main thread, the recent search, the set of attached connections and the
 * auto-logout timer. Each group of fields has its own mutex or is atomic, because requests run on
 * connection threads while the QTimer lives on the application's thread. CB_Timer is both the
 * first arming of the timer and its repeating check: it queues the QTimer's creation to the
 * application's thread, and each tick calls CB_Timer again while the session is still in the
 * server's table. Now reads a clock that tests can replace.
 */
#include "webserver/CWebSession.h"

#include <sys/random.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "webserver/CMainThread_Call.h"
#include "webserver/CWebClient.h"
#include "webserver/CWebServer.h"
#include "webserver/HTTPRequest.h"

namespace {

constexpr UInt32 kMeta_Password = 0x53706173; // 'Spas'

std::mutex s_clockMutex;
// When set, it replaces the system clock in Now. It is guarded by s_clockMutex because a test may
// set it while session threads read it.
std::function<int64_t()> s_clock;

// 16 bytes from the kernel's random source as 32 lower-case hex digits.
SuperString RandomID() {
    // getrandom may return fewer bytes than asked, so the loop keeps filling until all 16 are in.
    // An error or a zero return gives an empty ID instead.
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return SuperString(); // refused by the table
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string text;
    // Each byte becomes two digits, high nibble first. For example, 0xA3 becomes "a3", so 16 bytes
    // give 32 characters.
    for (unsigned char b : bytes) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return SuperString(text.c_str());
}

// The singer's number: digits only, within the IDs the library hands out;
// anything larger (or reserved, as -1 for the current singer) is nobody.
bool ParseSingerNumber(const std::string& text, unsigned long* out) {
    // The whole text must be consumed. "42" gives 42, but "42x", "0" and "2147483648" are all
    // rejected, and a value beyond uint64_t fails inside from_chars.
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (n == 0 || n > 0x7FFFFFFFull) return false;
    *out = static_cast<unsigned long>(n);
    return true;
}

} // namespace

int64_t CWebSession::Now() {
    {
        std::lock_guard<std::mutex> lock(s_clockMutex);
        // The test clock is called while the lock is held, so it cannot be swapped out during the
        // call.
        if (s_clock) return s_clock();
    }
    // The system's absolute time is truncated to whole seconds.
    return static_cast<int64_t>(CFAbsoluteTimeGetCurrent());
}

void CWebSession::SetClock(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> lock(s_clockMutex);
    s_clock = std::move(clock);
}

unsigned CWebSession::TimeoutSeconds() {
    const CPreferences* prefs = CPreferences::Get();
    // A negative preference becomes a huge unsigned value and passes the minimum: -1 gives
    // 4294967295 seconds. A value of 30 is raised to 60, and with no preferences the time-out is
    // 120.
    const auto stored = static_cast<UInt32>(prefs ? prefs->GetAs_SInt32("Timeout in seconds") : 120);
    return std::max<UInt32>(60, stored);
}

CWebSession::CWebSession(CWebClient* clientP, int pathType, const SuperString& url)
    : i_pathType(pathType), i_url(url) {
    if (clientP)
        AddClient(clientP);
    else
        AssertAlert("clientP", __FILE__, __LINE__, true);
    // The ID is taken here so that it is fixed before the session can be inserted into the table
    // by it.
    GetSessionID();
    LogInfo("Creating");
}

CWebSession::~CWebSession() {
    if (!i_url.empty()) LogInfo("Deleting");
    // The destructor does not revoke. RemoveTimer only queues the QTimer's deletion, and
    // RemoveAllClients(false) just empties the set instead of calling DeleteSession.
    SetSearch(SuperString());
    RemoveTimer();
    RemoveAllClients(false);
    i_singerID = 0;
    i_lastListResult = -1;
    i_lastListTime = -1.0;
    i_lastActivity = 0;
}

SuperString CWebSession::GetSessionID() {
    std::lock_guard<std::mutex> lock(i_idMutex);
    // An empty result, from a failed random read, is not stored as final, so the next call tries
    // again.
    if (i_sessionID.empty()) i_sessionID = RandomID();
    return i_sessionID;
}

void CWebSession::Checkin() { i_lastActivity = Now(); }

CSinger* CWebSession::GetSinger() const {
    const unsigned long id = i_singerID.load();
    CSongDatabase* db = CSongDatabase::Get();
    // The singer is looked up anew on each call, so whatever the database now returns for the ID
    // is what the caller gets.
    if (!id || !db) return nullptr;
    return db->GetSinger(id);
}

void CWebSession::SetSinger(CSinger* singerP) { i_singerID = singerP ? singerP->GetSingerID() : 0; }

bool CWebSession::Authenticate(const SuperString& nameOrID, const SuperString& password) {
    if (nameOrID.empty()) return false;
    unsigned long singerID = 0;
    SuperString stored;
    bool found = false;
    const std::string name = nameOrID.utf8_cstr();
    const bool byNumber = nameOrID.IsNumeric();
    unsigned long number = 0;
    // A numeric text that ParseSingerNumber rejects is not looked up at all, which leaves found
    // false. Any non-numeric text is looked up by name.
    const bool numberOK = byNumber && ParseSingerNumber(name, &number);
    if (!byNumber || numberOK) {
        CMainThread_Call([&] {
            CSongDatabase* db = CSongDatabase::Get();
            if (!db) return;
            CSinger* singer = byNumber ? db->GetSinger(number) : db->GetSingerByName(nameOrID);
            if (!singer) return;
            found = true;
            singerID = singer->GetSingerID();
            stored = singer->GetMetaString(kMeta_Password);
        });
    }
    if (!found) {
        LogServer("no such singer '%s'\n", nameOrID.utf8_cstr());
        return false;
    }
    const std::string storedText = stored.utf8_cstr();
    // The stored text is compared, without regard to case, with the MD5 of the password. The
    // second clause lets an empty password match an empty stored text.
    const bool match = EqualNoCase(storedText, password.md5().utf8_cstr()) ||
                       (password.empty() && EqualNoCase(storedText, password.utf8_cstr()));
    if (!match) return false;
    // The singer ID and the activity time are set before CB_Timer, because CB_Timer arms only for
    // a logged-in session and measures idleness from i_lastActivity.
    i_singerID = singerID;
    i_lastActivity = Now();
    CB_Timer();
    return true;
}

SuperString CWebSession::GetSearch() {
    std::lock_guard<std::mutex> lock(i_searchMutex);
    return i_recentSearch;
}

void CWebSession::SetSearch(const SuperString& text) {
    std::lock_guard<std::mutex> lock(i_searchMutex);
    i_recentSearch = text;
}

void CWebSession::AddClient(CWebClient* clientP) {
    std::lock_guard<std::mutex> lock(i_clientSetMutex);
    // A duplicate is reported, but the set keeps one entry either way.
    if (i_clientSet.count(clientP)) AssertAlert("i_clientSet.count(clientP) == 0", __FILE__, __LINE__, true);
    i_clientSet.insert(clientP);
}

void CWebSession::RemoveClient(CWebClient* clientP) {
    std::lock_guard<std::mutex> lock(i_clientSetMutex);
    i_clientSet.erase(clientP);
}

void CWebSession::RemoveAllClients(bool revoke) {
    // Revoking clears the singer and drops the table's reference, but leaves the client set as it
    // is.
    if (revoke) {
        // Logging out ends the session: the table lets go of it, and the
        // requests that still use it keep it until they end.
        SetSinger(nullptr);
        if (CWebServer* server = CWebServer::Get()) server->DeleteSession(this);
        return;
    }
    std::lock_guard<std::mutex> lock(i_clientSetMutex);
    i_clientSet.clear();
}

bool CWebSession::HasTimer() const {
    std::lock_guard<std::mutex> lock(i_timerMutex);
    // This is also true in the gap after CB_Timer has asked for a timer but before the QTimer
    // exists, since i_timerSeconds is set first.
    return i_timerP != nullptr || i_timerSeconds.load() != 0;
}

void CWebSession::RemoveTimer() {
    QTimer* timer = nullptr;
    {
        // The pointer is taken and both fields are cleared under the lock. The QTimer itself is
        // deleted by a queued call on the application's thread, which owns it.
        std::lock_guard<std::mutex> lock(i_timerMutex);
        timer = i_timerP;
        i_timerP = nullptr;
        i_timerSeconds = 0;
    }
    if (!timer) return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [timer] { delete timer; }, Qt::QueuedConnection);
}

void CWebSession::CB_Timer() {
    // A call made while one is running returns at once. Restore clears the flag on every return
    // path below.
    if (i_inTimerB) return;
    const CPreferences* prefs = CPreferences::Get();
    if (!prefs || !prefs->GetAs_Bool("Auto logout Sessions", true)) return;
    i_inTimerB = true;
    struct Restore {
        bool& b;
        ~Restore() { b = false; }
    } restore{i_inTimerB};
    const unsigned timeout = TimeoutSeconds();
    const int64_t now = Now();
    // For example, with a time-out of 120 and last activity at 1000, a check at 1121 (121 > 120)
    // expires the session, but a check at 1120 does not.
    if (i_singerID.load() && now - i_lastActivity.load() > static_cast<int64_t>(timeout)) {
        LogServer("* Session: expired, removing clients");
        // Setting the flag first keeps any later check from arming a new timer for this session.
        i_timerInvalidB = true;
        RemoveTimer();
        // The expired session is logged out and leaves the table.
        RemoveAllClients(true);
        return;
    }
    if (!i_singerID.load() || i_timerInvalidB.load()) return;
    {
        std::lock_guard<std::mutex> lock(i_timerMutex);
        // Only one timer per session: because i_timerSeconds marks the request before the QTimer
        // exists, a second caller returns here instead of queuing another.
        if (i_timerP || i_timerSeconds.load()) return;
        i_timerSeconds = static_cast<int>(timeout);
    }
    LogServer("* Session: creating new timeout");
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The queued call and the timer hold only a weak pointer, so neither keeps the session alive.
    std::weak_ptr<CWebSession> weak = weak_from_this();
    QMetaObject::invokeMethod(
        app,
        [weak, timeout] {
            std::shared_ptr<CWebSession> self = weak.lock();
            if (!self) return;
            auto* timer = new QTimer;
            // The interval is clamped to 2,000,000 s so that the milliseconds, 2,000,000,000, stay
            // below INT_MAX (2,147,483,647).
            timer->setInterval(static_cast<int>(std::min<unsigned>(timeout, 2000000u)) * 1000);
            QObject::connect(timer, &QTimer::timeout, [weak] {
                std::shared_ptr<CWebSession> s = weak.lock();
                CWebServer* server = CWebServer::Get();
                // A session no longer in the table is left alone.
                if (s && server && server->SessionExists(s.get())) s->CB_Timer();
            });
            {
                std::lock_guard<std::mutex> lock(self->i_timerMutex);
                // If RemoveTimer ran between the queuing and this call, it zeroed i_timerSeconds,
                // so the fresh timer is discarded instead of started.
                if (self->i_timerSeconds.load() == 0) {
                    delete timer;
                    return;
                }
                self->i_timerP = timer;
            }
            timer->start();
        },
        Qt::QueuedConnection);
}

void CWebSession::LogInfo(const char* label) {
    // When server logging is off, this returns before formatting anything or taking the ID lock.
    if (!s_logServerB.load()) return;
    LogServer("Session: %s: Type: <%d>, URL: <%s>, ID: <%s>, <%s>", label, i_pathType, i_url.utf8_cstr(),
              GetSessionID().utf8_cstr(), PtrToString(this).utf8_cstr());
}
