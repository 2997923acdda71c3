#pragma once
// One connection of the web server, on a thread of its own: it collects the
// bytes of one request (the head within 16 KB, the body within 1 MB, the
// whole within 10 s), reads its cookies and form fields, hands it to the
// request handler and closes the connection after the reply. A request past
// a limit is answered with its status and closed; a handler that throws
// closes the connection without a reply and without an alert.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"
#include "webserver/HTTPRequest.h"

class CWebServer;
class CWebSession;
class CSinger;
class CPlayList;

// The kind of a request, from its path through the path table; a path not
// in the table is a file request (0).
enum CWS_PathType : int {
    kCWS_nothing = 0,
    kCWS_ping = 1,
    kCWS_login = 2, // the empty path
    kCWS_logout = 3,
    kCWS_main = 4,
    kCWS_help = 5,
    kCWS_newsinger = 6,
    kCWS_singers = 7,
    kCWS_rotation = 8,
    kCWS_kj_rotation = 9,
    kCWS_playlists = 10,
    kCWS_songs = 11,
    kCWS_search = 12,
    kCWS_drop = 13,
    kCWS_rearrange = 14,
    kCWS_remove = 15,
    kCWS_pitch = 16,
    kCWS_tempo = 17,
    kCWS_main_js = 18,
    kCWS_info = 19,
    kCWS_new_playlist = 20,
    kCWS_command = 21,
    kCWS_notify_register = 22,
    kCWS_notify_unregister = 23,
    kCWS_Count = 24,
};
// The key text of a path type ("" for the login page); empty past the table.
SuperString CWS_TypeToKey(CWS_PathType type);
// Exact, case-sensitive; 0 for a path not in the table.
CWS_PathType CWS_KeyToType(const std::string& key);

// The values a page's {key} placeholders take, ordered without regard to
// case.
using CWS_KeyMap = std::map<SuperString, SuperString>;

class CWebClient {
public:
    static constexpr double kRequestSeconds = 10.0;

    CWebClient(int fd, std::shared_ptr<CWebServer> server);
    virtual ~CWebClient();
    CWebClient(const CWebClient&) = delete;
    CWebClient& operator=(const CWebClient&) = delete;

    // Reads, serves and closes.
    void Run();

    // ---- The request
    const HTTPRequest& Request() const { return i_request; }
    SuperString GetCookie(const SuperString& name) const;
    // Sent with the reply and seen by the rest of the request.
    void SetCookie(const SuperString& name, const SuperString& value);
    void SetClientCookie(const SuperString& name, const SuperString& value);
    SuperString GetPostData(const SuperString& name) const;
    void SetPostData(const SuperString& name, const SuperString& text);
    void SetPostData(const SuperString& name, long value);
    // Every form field, the secret ones masked.
    void LogPostData() const;

    // ---- The session
    CWebSession* GetSession(bool allowNull = false) const;
    std::shared_ptr<CWebSession> GetSharedSession() const { return i_sessionP; }
    void SetSession(std::shared_ptr<CWebSession> session);
    // The session the cookie "sessionid" names (looked up exactly); a cookie
    // naming none is blanked.
    void AttachSessionFromCookie();
    void CreateSessionIfNeeded(int pathType, const SuperString& url);
    void RevokeAuthentication();
    void DoNewLogin();

    // ---- Replies (a handler sends at most one)
    int CreateAndSendHTTPResponse(const char* contentType, int status, const std::string& body);
    void SendHTTPResponse(class HTTPResponse& response);
    void SendData(const std::string& data);
    void Disconnect();
    bool Disconnected() const { return i_fd < 0; }
    // The 404 page.
    void Send404();

    // The send time-out: "Timeout in seconds" taken as unsigned, at least 60.
    static unsigned SendTimeoutSeconds();

    // ---- Serving (CWebClient_Serve.cpp)
    // Finds the path type of the complete request and serves it.
    void ServeRequest();
    void ServeRequest(CWS_PathType type, const SuperString& urlPath, const SuperString& query);

    // ---- Page and file replies (CWebClient_Files.cpp)
    // One file of the page folder ("server/..."): text files with the key
    // map's values put in for their placeholders (escaped for the file's
    // kind), pictures from "server/media/", anything unreadable the 404 page.
    void SendHTTPFile(const std::string& path, const CWS_KeyMap* keyMap);

    // ---- List, success and error replies (CWebClient_Lists.cpp)
    enum ErrorTypeID : int {
        kError_TooManyResults = 1,
        kError_NoSearchTerm = 2,
        kError_ReorderPlaying = 3,
        kError_RemovePlaying = 4,
        kError_DeleteSingerSong = 5,
        kError_NotAuthorized = 6,
    };
    void SendPlayList(CPlayList* playlist, const SuperString& search, UInt32 sortKey);
    // Exports the list into a new temporary file (given back through file);
    // the export's status, 0 on success, -1097 for too many items.
    int SendPlayListFile(FSRef* file, CPlayList* playlist, const SuperString& search, UInt32 sortKey);
    // playlistID -2: singer and playlist as given; otherwise the list of
    // that ID is saved. An empty body with status 200.
    int CreateAndSendHTTPResponse_Success(CSinger* singer, CPlayList* playlist, unsigned long playlistID);
    void SendXMLError(ErrorTypeID error);

    // What serves a complete request; by default ServeRequest. Tests of
    // the connection install their own.
    using Handler = std::function<void(CWebClient&)>;
    static void SetRequestHandler(Handler handler);
    // What serves the login page; by default the page folder's.
    static void SetLoginPageSender(Handler sender);

private:
    void Serve();
    // The path kinds of the page paths and the list paths.
    void ServeMain(const SuperString& urlPath, unsigned long singerID, const SuperString& singerName);
    void ServeNewSinger(const SuperString& urlPath);
    void ServeSongs(unsigned long singerID);
    void ServeSearch();
    void ServeListOf(CWS_PathType type, unsigned long singerID);
    // The session's last activity := now, when the client has one.
    void Stamp();
    void ParseCookies();
    void Refuse(int status);

    int i_fd;
    std::shared_ptr<CWebServer> i_serverP;
    std::shared_ptr<CWebSession> i_sessionP;
    HTTPRequest i_request;
    // The URL's path without its first character, as sent.
    std::string i_pathKey;
    std::map<SuperString, SuperString> i_cookiesOut;
    std::map<SuperString, SuperString> i_headers;
    std::map<SuperString, SuperString> i_cookiesIn;
    std::map<SuperString, SuperString> i_clientPostData;
};

// The request's text with the values of password fields and cookies masked,
// for the log.
std::string MaskRequestSecrets(const std::string& text);
