// The request paths: the path table, the frame every request goes through
// (its session and singer) and the page paths; the list paths hand over to
// the list replies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <charconv>

#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "net/CNotification.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "webserver/CLoginThrottle.h"
#include "webserver/CMainThread_Call.h"
#include "webserver/CWebClient.h"
#include "webserver/CWebServer.h"
#include "webserver/CWebSession.h"

namespace {

// Maps each request's URL path to a path type and serves it. The first ServeRequest strips the
// leading slash and looks the key up in kPathKeys. The second attaches or makes the session, reads
// the session's singer for the paths that need him, and dispatches to a page method or to
// ServeListOf and ServeSongs. Lookups of singers and of the search list go through
// CMainThread_Call, which runs that song-database work on the main thread. ServeMain checks logins
// against the server's CLoginThrottle, keyed by the peer's IPv4 address, and several paths end
// with Stamp to check the session in.
constexpr UInt32 kMeta_Password = 0x53706173; // 'Spas'

// Indexed by CWS_PathType: the key at position i names type i, so the order must follow the enum.
// The empty string is the key of the site's root, since "/" leaves an empty key once its slash is
// dropped.
constexpr std::array<const char*, kCWS_Count> kPathKeys = {
    "nothing", "ping",       "",          "logout", "main",  "help",         "newsinger", "singers",
    "rotation", "kj_rotation", "playlists", "songs",  "search", "drop",        "rearrange", "remove",
    "pitch",   "tempo",      "main.js",   "info",   "new_playlist", "command", "notify_register",
    "notify_unregister"};

// The paths whose work reads the session's singer.
bool ReadsSinger(CWS_PathType type) {
    // Any other type gets singer ID 0 from ServeRequest, so its handler sees no singer even when
    // the session has one.
    switch (type) {
    case kCWS_main:
    case kCWS_playlists:
    case kCWS_songs:
    case kCWS_drop:
    case kCWS_rearrange:
    case kCWS_remove:
    case kCWS_pitch:
    case kCWS_tempo:
    case kCWS_new_playlist:
        return true;
    default:
        return false;
    }
}

// The singer's readable name, on the main thread; empty when he is gone.
SuperString SingerName(unsigned long singerID) {
    // Stays empty for a zero ID, a missing database or a singer no longer in it; ServeRequest
    // takes an empty name as no singer.
    SuperString name;
    if (!singerID) return name;
    CMainThread_Call([&] {
        CSongDatabase* db = CSongDatabase::Get();
        CSinger* singer = db ? db->GetSinger(singerID) : nullptr;
        if (!singer) return;
        name = singer->GetCFStrName();
        name.Recover();
    });
    return name;
}

// The dotted IPv4 address of the connection's peer; empty when unknown.
std::string PeerAddress(int fd) {
    // Only IPv4 peers get an address. An IPv6 peer, a negative descriptor or a failed getpeername
    // all give an empty string, and the login throttle then uses that string as the key.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return std::string();
    // INET_ADDRSTRLEN holds the longest dotted form plus its terminator, so inet_ntop has room for
    // any IPv4 address.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    return text;
}

} // namespace

SuperString CWS_TypeToKey(CWS_PathType type) {
    // An out-of-range type gives an empty key, the same text as the type whose key is empty.
    if (type < 0 || type >= kCWS_Count) return SuperString();
    return SuperString(kPathKeys[static_cast<size_t>(type)]);
}

CWS_PathType CWS_KeyToType(const std::string& key) {
    // Linear search over the table. A key matching no entry, e.g. "favicon.ico", becomes
    // kCWS_nothing, which the dispatch serves as a file under server/.
    for (size_t i = 0; i < kPathKeys.size(); ++i)
        if (key == kPathKeys[i]) return static_cast<CWS_PathType>(i);
    return kCWS_nothing;
}

void CWebClient::ServeRequest() {
    // A request with no URL gets no reply at all; only its method is logged.
    if (i_request.URL().empty()) {
        LogServer("NULL URL in requestRef: %s", i_request.Method().c_str());
        return;
    }
    const std::string path = i_request.Path();
    // Drops the leading slash: "/main" gives key "main" and "/" gives the empty key. The key is
    // kept in i_pathKey for the file fallback in the dispatch.
    i_pathKey = path.empty() ? std::string() : path.substr(1);
    ServeRequest(CWS_KeyToType(i_pathKey), FromUTF8(i_pathKey), FromUTF8(i_request.Query()));
}

void CWebClient::Stamp() {
    // With no session nothing is checked in.
    if (CWebSession* session = GetSession(true)) session->Checkin();
}

void CWebClient::ServeRequest(CWS_PathType type, const SuperString& urlPath, const SuperString&) {
    // A cookie naming no live session is blanked, so a new session is made
    // and its id sent in place of the stale one.
    AttachSessionFromCookie();
    // Runs after the cookie check, so a session blanked there is replaced before any handler reads
    // it.
    CreateSessionIfNeeded(type, urlPath);

    unsigned long singerID = 0;
    SuperString singerName;
    // Only the listed paths pay for the main-thread name lookup.
    if (ReadsSinger(type)) {
        if (CWebSession* session = GetSession(true)) singerID = session->GetSingerID();
        if (singerID) {
            LogServer("Got singer, about to get name");
            singerName = SingerName(singerID);
            // A singer deleted since he logged in is nobody.
            if (singerName.empty()) singerID = 0;
            LogServer("Singer: %s\n", singerName.utf8_cstr());
        }
    }

    switch (type) {
    case kCWS_ping:
        Stamp();
        break;
    // Both the root key and logout drop the login and show the login screen.
    case kCWS_login:
    case kCWS_logout:
        RevokeAuthentication();
        SendHTTPFile("server/loginscreen.html", nullptr);
        break;
    case kCWS_main:
        ServeMain(urlPath, singerID, singerName);
        break;
    case kCWS_help:
        SendHTTPFile("server/helpscreen.html", nullptr);
        Stamp();
        break;
    case kCWS_newsinger:
        ServeNewSinger(urlPath);
        break;
    case kCWS_singers:
    case kCWS_rotation:
    case kCWS_kj_rotation:
    case kCWS_playlists:
        // The list replies choose what to list from the type; singerID is 0 when no live singer is
        // logged in.
        ServeListOf(type, singerID);
        break;
    case kCWS_songs:
        ServeSongs(singerID);
        break;
    case kCWS_search:
        ServeSearch();
        break;
    case kCWS_drop:
    case kCWS_rearrange:
    case kCWS_remove:
    case kCWS_pitch:
    case kCWS_tempo:
    case kCWS_info:
    case kCWS_new_playlist:
    case kCWS_command:
    case kCWS_notify_register:
    case kCWS_notify_unregister:
        // The singers' list actions and the remote commands are not served
        // yet: the connection closes unanswered.
        LogServer("CWebServer Error: \"%s\" is not served", urlPath.utf8_cstr());
        break;
    case kCWS_nothing:
    case kCWS_main_js:
    // Everything else, unknown keys included, is sent as the file named by the raw key under
    // server/, with auto_logout and timeout filled in. For example, "/main.js" sends
    // server/main.js.
    default: {
        const CPreferences* prefs = CPreferences::Get();
        CWS_KeyMap keys;
        // With no preferences, auto_logout is "false"; otherwise it takes the stored value, which
        // defaults to true.
        keys["auto_logout"] = prefs && prefs->GetAs_Bool("Auto logout Sessions", true) ? "true" : "false";
        SuperString timeout;
        timeout.append_long(long(CWebSession::TimeoutSeconds()));
        keys["timeout"] = timeout;
        SendHTTPFile("server/" + i_pathKey, &keys);
        break;
    }
    }
    LogServer("about to disconnect");
}

void CWebClient::ServeMain(const SuperString& urlPath, unsigned long singerID, const SuperString& singerName) {
    CWS_KeyMap keys;
    const SuperString posted = GetPostData("singer");
    // Already logged in: the page is served without a password when the form names no singer or
    // names the session's own singer. Any other posted name falls through to a fresh login.
    if (singerID && (posted.empty() || CFStringEqual(posted.ref(), singerName.ref(), false))) {
        keys["singer"] = singerName;
        SendHTTPFile("server/mainscreen.html", &keys);
        Stamp();
        return;
    }
    // Logs the session out first, so a failed attempt never leaves the earlier singer logged in.
    RevokeAuthentication();
    CreateSessionIfNeeded(kCWS_main, urlPath);
    const SuperString password = GetPostData("password");
    const std::string peer = PeerAddress(i_fd);
    // With no server there is no throttle, and every attempt is allowed.
    CLoginThrottle* throttle = i_serverP ? &i_serverP->GetLoginThrottle() : nullptr;
    const int64_t now = CWebSession::Now();
    // An address that kept guessing is refused for a while, the right
    // password included.
    const bool allowed = !throttle || throttle->Allowed(peer, now);
    CWebSession* session = GetSession(true);
    // Authenticate is not tried while the address is refused, so a refused attempt is neither
    // checked nor counted as a new failure.
    if (allowed && session && session->Authenticate(posted, password)) {
        SuperString name;
        // The name comes from the singer Authenticate bound to the session; a zero ID leaves the
        // page's singer blank.
        if (const unsigned long id = session->GetSingerID()) {
            LogServer("Got authenticated singer, about to get name");
            name = SingerName(id);
        }
        keys["singer"] = name;
        SendHTTPFile("server/mainscreen.html", &keys);
    } else {
        if (!allowed)
            LogServer("CWebServer Error: logins from %s refused after repeated failures", peer.c_str());
        else if (throttle)
            throttle->Failed(peer, now);
        RevokeAuthentication();
        SendHTTPFile("server/loginscreen.html", nullptr);
    }
    // Checked in on success and on failure alike.
    Stamp();
}

void CWebClient::ServeNewSinger(const SuperString& urlPath) {
    // A new account starts logged out; the session gets the new singer only once creation
    // succeeds.
    RevokeAuthentication();
    SuperString name = GetPostData("singername");
    name.trim();
    const SuperString password = GetPostData("password");
    const SuperString confirm = GetPostData("confirm");
    CWS_KeyMap keys;
    // Every key the form uses is set, so a blank form and a failed submit render the same fields,
    // with the name echoed back trimmed.
    keys["error"] = SuperString();
    keys["singername"] = name;
    // The passwords are never sent back to the browser.
    keys["password"] = SuperString();
    keys["confirm"] = SuperString();
    // Without a submit field this is the first visit: the empty form is shown and nothing is
    // checked.
    if (GetPostData("submit").empty()) {
        SendHTTPFile("server/newsinger.html", &keys);
        return;
    }
    CSongDatabase* db = CSongDatabase::Get();
    const char* error = nullptr;
    // The checks run in order: name present, name not taken, passwords equal. Only the first
    // failure is reported.
    if (name.empty()) {
        error = "No singer name specified.";
    } else {
        bool taken = false;
        CMainThread_Call([&] { taken = db && db->GetSingerByName(name); });
        if (taken)
            error = "Singer name already taken. Please choose another.";
        else if (!CFStringEqual(password.ref(), confirm.ref(), false))
            error = "Passwords don't match.";
    }
    unsigned long singerID = 0;
    if (!error) {
        CSinger* made = db ? db->NewSinger(name, false) : nullptr;
        if (made) {
            // The singer is fetched again by ID on the main thread before the md5 of the posted
            // password is stored. singerID stays 0 if that lookup fails, which reports the account
            // error.
            CMainThread_Call([&] {
                CSinger* singer = db->GetSinger(made->GetSingerID());
                if (!singer) return;
                singer->GetMeta()->SetValue(kMeta_Password, password.md5());
                singerID = singer->GetSingerID();
            });
        }
        if (!singerID) error = "There was an error creating your account. Please ask the KJ to create your account for you.";
    }
    if (error) {
        // The message is localized and the form is sent again with the error filled in and the
        // name kept.
        keys["error"] = SSLocalize(error);
        SendHTTPFile("server/newsinger.html", &keys);
        return;
    }
    CreateSessionIfNeeded(kCWS_newsinger, urlPath);
    if (CWebSession* session = GetSession(true)) session->SetSingerID(singerID);
    const SuperString shown = SingerName(singerID);
    // Falls back to the typed name if the stored one cannot be read.
    keys["singer"] = shown.empty() ? name : shown;
    CMainThread_Call([&] {
        // Writes the new singer out through SaveXML on the main thread.
        if (CSinger* singer = db->GetSinger(singerID)) db->SaveXML(true, 0, singer, nullptr);
    });
    SendHTTPFile("server/mainscreen.html", &keys);
    SuperString note = SSLocalize("New Singer created: %s");
    // The notification names the same singer the page shows.
    note.ssprintf(nullptr, keys["singer"].utf8_cstr());
    CNotification::Notify(note, 0);
}

void CWebClient::ServeSearch() {
    const SuperString search = GetPostData("search");
    // An empty query gets an XML error rather than an empty list.
    if (search.empty()) {
        SendXMLError(kError_NoSearchTerm);
    } else {
        SuperString folded = search;
        // The query and the "song id:" marker are normalized the same way, so Contains compares
        // them in the same form.
        folded.Normalize(kCFStringNormalizationFormD, true, true);
        SuperString marker("song id:");
        marker.Normalize(kCFStringNormalizationFormD, true, true);
        // A purely numeric query, or one naming a song id, gets no reply, only a log line.
        if (search.IsNumeric() || folded.Contains(marker)) {
            // A song's number or code is not searched for from a phone.
            LogServer("search for a song's number not served");
        } else {
            CPlayList* list = nullptr;
            // hold is taken on the main thread together with the list. The list is sent, searched
            // by name, only if the hold took.
            ScPlayListJob hold;
            CMainThread_Call([&] {
                CSongDatabase* db = CSongDatabase::Get();
                list = db ? db->GetServerSearchPlaylist() : nullptr;
                hold = ScPlayListJob(list);
            });
            if (hold.Held()) SendPlayList(list, search, FourCC("name"));
        }
    }
    // Checked in whether or not anything was sent.
    Stamp();
}
