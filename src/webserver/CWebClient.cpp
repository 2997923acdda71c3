/*
 * Drives one connection from bytes to reply. Run reads into the HTTPRequest under a single
 * deadline, and Serve parses cookies and form fields, then hands the client to the installed
 * handler or to ServeRequest. The reply methods add the collected cookies and headers before
 * writing to the socket. The handler and the login-page sender are shared by every connection and
 * guarded by one mutex. Sessions are shared with the server: SetSession keeps a session's user
 * count and client list in step with this client.
 */
#include "webserver/CWebClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "net/CNetHTTP.h"
#include "prefs/CPreferences.h"
#include "webserver/CWebServer.h"
#include "webserver/CWebSession.h"

namespace {

// Guards s_handler and s_loginPage, which any connection thread may read while another thread
// installs them.
std::mutex s_handlerMutex;
CWebClient::Handler s_handler;
CWebClient::Handler s_loginPage;

const char* kSessionCookie = "sessionid";
const char* kCookieAttributes = "; Path=/; HttpOnly; SameSite=Lax";
const char* k404Body = "<html><title>404 Document Not Found</title><body>Document not found.</body></html>";

// Each name is compared with EqualNoCase, so a field name spelled with other capitals is masked
// too.
bool IsSecretField(const std::string& name) {
    static const char* secrets[] = {"password", "confirm", "admin_password"};
    for (const char* s : secrets)
        if (EqualNoCase(name, s)) return true;
    return false;
}

} // namespace

// Scans once, copying each character unless a line begins with "Cookie:" or a form field begins
// with a secret name. Example: "a=1&password=x y" becomes "a=1&password=xxxxxxxx y", because the
// value ends at the space at index 14.
std::string MaskRequestSecrets(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A "Cookie:" field at the start of a line: its value goes.
        const bool lineStart = i == 0 || text[i - 1] == '\n';
        // The header name keeps its own spelling, and the rest of the line is replaced. A trailing
        // carriage return is put back so that the line ending survives.
        if (lineStart && text.size() - i >= 7 && EqualNoCase(std::string_view(text).substr(i, 7), "cookie:")) {
            size_t end = text.find('\n', i);
            if (end == std::string::npos) end = text.size();
            out += text.substr(i, 7);
            out += " xxxxxxxx";
            if (end > i && text[end - 1] == '\r') out += '\r';
            i = end;
            continue;
        }
        // A form field "name=value" whose name is a secret one.
        const bool fieldStart = i == 0 || text[i - 1] == '&' || text[i - 1] == '?' || text[i - 1] == '\n';
        if (fieldStart) {
            const size_t eq = text.find('=', i);
            // The '=' must come before any separator, so a bare word is never paired with the '='
            // of a later field.
            const size_t stop = text.find_first_of("&\r\n ", i);
            if (eq != std::string::npos && (stop == std::string::npos || eq < stop) &&
                IsSecretField(text.substr(i, eq - i))) {
                size_t end = text.find_first_of("& \r\n", eq + 1);
                if (end == std::string::npos) end = text.size();
                out += text.substr(i, eq + 1 - i);
                out += "xxxxxxxx";
                i = end;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

void CWebClient::SetRequestHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(s_handlerMutex);
    s_handler = std::move(handler);
}

void CWebClient::SetLoginPageSender(Handler sender) {
    std::lock_guard<std::mutex> lock(s_handlerMutex);
    s_loginPage = std::move(sender);
}

unsigned CWebClient::SendTimeoutSeconds() {
    // The same preference as the auto-logout's.
    return CWebSession::TimeoutSeconds();
}

// Set once here and sent with every reply of this connection, since only Content-Type is ever
// removed from i_headers.
CWebClient::CWebClient(int fd, std::shared_ptr<CWebServer> server) : i_fd(fd), i_serverP(std::move(server)) {
    const CPreferences* prefs = CPreferences::Get();
    if (prefs && prefs->GetAs_Bool("Server allow xss", false)) i_headers["Access-Control-Allow-Origin"] = "*";
}

CWebClient::~CWebClient() {
    // Leaving the session first takes this client off the session's client list and user count.
    SetSession(nullptr);
    Disconnect();
}

void CWebClient::Run() {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole request, so a peer sending bytes slowly cannot stretch it.
    // Each poll waits only for the time that is left.
    const auto deadline = Clock::now() + std::chrono::duration<double>(kRequestSeconds);
    std::string block(64 * 1024, '\0');
    while (i_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            LogServer("CWebServer Error: no whole request within %g s; closed", kRequestSeconds);
            Disconnect();
            return;
        }
        pollfd p{i_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        // An interrupted poll or a time-out goes round the loop again, where the deadline check
        // ends it once time is up.
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::recv(i_fd, block.data(), block.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            // The peer closed (or the server is stopping): nothing is sent.
            Disconnect();
            return;
        }
        if (s_logServerB.load())
            LogServer("dataRef: <<---\n%s\n--->>\n",
                      MaskRequestSecrets(std::string(block.data(), static_cast<size_t>(n))).c_str());
        // Append reports whether more bytes are needed, the request is whole, or a limit was
        // passed; in either of the last two cases the connection is served or refused once and
        // then closed.
        const HTTPRequest::State state = i_request.Append(block.data(), static_cast<size_t>(n));
        if (state == HTTPRequest::kCollecting) continue;
        if (state == HTTPRequest::kComplete) {
            Serve();
        } else {
            Refuse(i_request.RefusalStatus());
        }
        Disconnect();
        return;
    }
    // Reached when poll fails with an error other than EINTR.
    Disconnect();
}

void CWebClient::Refuse(int status) {
    LogServer("CWebServer Error: request refused with status %d", status);
    // The body is empty, so only the status tells the peer why the request was refused.
    CreateAndSendHTTPResponse("text/html", status, std::string());
    // What the peer still sends is left unread: the connection is shut for
    // sending first so that the reply is not lost to a reset.
    if (i_fd >= 0) ::shutdown(i_fd, SHUT_WR);
}

void CWebClient::Serve() {
    ParseCookies();
    if (EqualNoCase(i_request.Method(), "POST")) {
        // Serve runs once per connection, so form fields that are already present would mean a
        // second parse.
        if (!i_clientPostData.empty()) AssertAlert("i_clientPostData.empty()", __FILE__, __LINE__, true);
        // The body is read as URL-encoded form fields, whatever its Content-Type header says.
        i_clientPostData = CNetHTTP::CopyUrlEncodeStrAsMap(FromUTF8(i_request.Body()));
    }
    // Copied under the lock and called outside it, so a slow handler does not block other
    // connections. A handler that installs another handler does not deadlock on the non-recursive
    // mutex.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(s_handlerMutex);
        handler = s_handler;
    }
    try {
        if (handler)
            handler(*this);
        else
            ServeRequest();
    } catch (...) {
        // A request never raises an alert: the connection closes unanswered.
        Log("CWebServer Error: the request's handling failed; connection closed", true);
    }
}

void CWebClient::ParseCookies() {
    std::string text = i_request.Header("Cookie");
    if (s_logServerB.load()) {
        for (const auto& [k, v] : i_request.Headers())
            LogServer("%s: %s", k.c_str(), EqualNoCase(k, "Cookie") ? "xxxxxxxx" : v.c_str());
    }
    if (text.empty()) return;
    // Pairs from the last to the first, so that the leftmost of a name wins.
    for (;;) {
        // Example: "a=1; b=2; a=3" is cut at the last "; " first and stores a=3, then b=2, then
        // a=1, which overwrites a. A pair with no '=' or with an empty value is skipped.
        const size_t cut = text.rfind("; ");
        const std::string pair = cut == std::string::npos ? text : text.substr(cut + 2);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && eq + 1 < pair.size())
            i_cookiesIn[FromUTF8(pair.substr(0, eq))] = FromUTF8(pair.substr(eq + 1));
        if (cut == std::string::npos) break;
        text.resize(cut);
    }
}

SuperString CWebClient::GetCookie(const SuperString& name) const {
    const auto it = i_cookiesIn.find(name);
    return it == i_cookiesIn.end() ? SuperString() : it->second;
}

// Also written into the incoming map, so that later code in the same request reads the new value.
void CWebClient::SetCookie(const SuperString& name, const SuperString& value) {
    i_cookiesOut[name] = value;
    i_cookiesIn[name] = value;
}

// Changes only what this request sees; nothing is sent back to the browser.
void CWebClient::SetClientCookie(const SuperString& name, const SuperString& value) { i_cookiesIn[name] = value; }

SuperString CWebClient::GetPostData(const SuperString& name) const {
    const auto it = i_clientPostData.find(name);
    return it == i_clientPostData.end() ? SuperString() : it->second;
}

void CWebClient::SetPostData(const SuperString& name, const SuperString& text) { i_clientPostData[name] = text; }

void CWebClient::SetPostData(const SuperString& name, long value) {
    SuperString text;
    text.append_long(value);
    i_clientPostData[name] = text;
}

void CWebClient::LogPostData() const {
    Log("---------------- postdata begin", true);
    for (const auto& [k, v] : i_clientPostData)
        Logf("%s: %s\n", k.utf8_cstr(), IsSecretField(k.utf8_cstr()) ? "xxxxxxxx" : v.utf8_cstr());
    Log("---------------- postdata end", true);
}

// ---- Sessions

CWebSession* CWebClient::GetSession(bool allowNull) const {
    // With allowNull false, a missing session raises an alert but null is still returned, so
    // callers check it.
    if (!i_sessionP && !allowNull) AssertAlert("i_my_sessionP", __FILE__, __LINE__, true);
    return i_sessionP.get();
}

void CWebClient::SetSession(std::shared_ptr<CWebSession> session) {
    // Setting the same session again returns early, so its user count is not dropped and raised
    // for nothing.
    if (session == i_sessionP) return;
    if (i_sessionP) {
        i_sessionP->RemoveClient(this);
        i_sessionP->RemoveUser();
    }
    i_sessionP = std::move(session);
    if (i_sessionP) i_sessionP->AddUser();
}

void CWebClient::AttachSessionFromCookie() {
    const SuperString id = GetCookie(kSessionCookie);
    if (id.empty()) return;
    std::shared_ptr<CWebSession> found = i_serverP ? i_serverP->SessionExists(id) : nullptr;
    // An unknown ID is blanked only in the incoming map, so a later CreateSessionIfNeeded makes a
    // fresh session.
    if (found)
        SetSession(found);
    else
        SetClientCookie(kSessionCookie, SuperString());
}

void CWebClient::CreateSessionIfNeeded(int pathType, const SuperString& url) {
    // An empty cookie means that no session is attached, so one is created, sent back as the
    // cookie and registered with the server. Checkin then stamps the session either way.
    if (GetCookie(kSessionCookie).empty()) {
        if (GetSession(true)) AssertAlert("GetSession(true) == NULL", __FILE__, __LINE__, true);
        auto session = std::make_shared<CWebSession>(this, pathType, url);
        SetSession(session);
        SetCookie(kSessionCookie, session->GetSessionID());
        if (i_serverP) i_serverP->InsertSession(session);
    }
    if (CWebSession* s = GetSession(false)) s->Checkin();
}

// The blanked cookie goes out with the reply. The singer is unlinked before the server drops the
// session.
void CWebClient::RevokeAuthentication() {
    SetCookie(kSessionCookie, SuperString());
    CWebSession* session = GetSession(false);
    if (!session) return;
    session->SetSinger(nullptr);
    if (i_serverP) i_serverP->DeleteSession(session);
    SetSession(nullptr);
}

void CWebClient::DoNewLogin() {
    RevokeAuthentication();
    Handler sender;
    {
        std::lock_guard<std::mutex> lock(s_handlerMutex);
        sender = s_loginPage;
    }
    if (sender)
        sender(*this);
    else
        SendHTTPFile("server/loginscreen.html", nullptr);
}

// ---- Replies

void CWebClient::Send404() { CreateAndSendHTTPResponse("text/html", 404, k404Body); }

// Content-Type applies only to this reply and is removed afterwards, so the client's next reply
// does not inherit it. The return value is always 0.
int CWebClient::CreateAndSendHTTPResponse(const char* contentType, int status, const std::string& body) {
    HTTPResponse response(status, "OK");
    response.SetBody(body);
    if (contentType) i_headers["Content-Type"] = contentType;
    SendHTTPResponse(response);
    i_headers.erase("Content-Type");
    return 0;
}

void CWebClient::SendHTTPResponse(HTTPResponse& response) {
    LogServer("SendHTTPResponse: adding [%d] cookies\n", int(i_cookiesOut.size()));
    // Each cookie set during the request is sent with the same Path, HttpOnly and SameSite
    // attributes.
    for (const auto& [name, value] : i_cookiesOut) {
        std::string cookie = std::string(name.utf8_cstr()) + "=" + value.utf8_cstr() + kCookieAttributes;
        response.SetHeader("Set-Cookie", cookie);
    }
    if (!i_headers.empty()) {
        LogServer("SendHTTPResponse: adding [%d] headers\n", int(i_headers.size()));
        for (const auto& [name, value] : i_headers) response.SetHeader(name.utf8_cstr(), value.utf8_cstr());
    }
    LogServer("SendHTTPResponse: sending data");
    SendData(response.Serialize());
    LogServer("SendHTTPResponse: data sent");
}

void CWebClient::SendData(const std::string& data) {
    if (i_fd < 0) return;
    timeval tv{};
    // The time-out bounds each blocking send, not the whole reply, and a short write loops to send
    // the rest.
    tv.tv_sec = static_cast<time_t>(SendTimeoutSeconds());
    setsockopt(i_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the error is logged instead and
        // the rest is dropped.
        const ssize_t n = ::send(i_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            LogServer("Sending HTTP response: error %d (%s)", errno, strerror(errno));
            return;
        }
        sent += static_cast<size_t>(n);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    LogServer("sending web client data: %.3f s", elapsed);
}

void CWebClient::Disconnect() {
    if (i_fd < 0) return;
    // i_fd is cleared before closing, so a second call, including the destructor's, does nothing.
    // The descriptor leaves the server's set and is closed while that mutex is held.
    const int fd = i_fd;
    i_fd = -1;
    if (i_serverP) {
        std::lock_guard<std::mutex> lock(i_serverP->i_clientsMutex);
        i_serverP->i_clientFds.erase(fd);
        ::close(fd);
    } else {
        ::close(fd);
    }
}
