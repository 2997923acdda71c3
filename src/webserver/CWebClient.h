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
#include "webserver/HTTPRequest.h"

class CWebServer;
class CWebSession;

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

    // What serves a complete request; until the pages come, the 404 page.
    using Handler = std::function<void(CWebClient&)>;
    static void SetRequestHandler(Handler handler);
    // What serves the login page; until the pages come, the 404 page.
    static void SetLoginPageSender(Handler sender);

private:
    void Serve();
    void ParseCookies();
    void Refuse(int status);

    int i_fd;
    std::shared_ptr<CWebServer> i_serverP;
    std::shared_ptr<CWebSession> i_sessionP;
    HTTPRequest i_request;
    std::map<SuperString, SuperString> i_cookiesOut;
    std::map<SuperString, SuperString> i_headers;
    std::map<SuperString, SuperString> i_cookiesIn;
    std::map<SuperString, SuperString> i_clientPostData;
};

// The request's text with the values of password fields and cookies masked,
// for the log.
std::string MaskRequestSecrets(const std::string& text);
