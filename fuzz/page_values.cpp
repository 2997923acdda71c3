// Values a phone sends (names, form fields) put into the singers' pages: the
// first byte picks the page's kind (HTML, script, XML), the rest is the
// value. Whatever it holds, it never closes the page's markup or string:
// the filled-in part holds no markup character or quote, and a script's
// backslashes only begin escapes.

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "files/CFileRef.h"
#include "webserver/CWebClient.h"
#include "webserver/CWebServer.h"

namespace {

void Make(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

const char* kPages[] = {"server/t.html", "server/t.js", "server/t.xml"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    const std::string server = FuzzHome() + "/.config/Sonvi/server";
    Make(server + "/t.html", "[{v}]");
    Make(server + "/t.js", "[{v}]");
    Make(server + "/t.xml", "[{v}]");
    CWebServer::SetResourceFolder(kDefaultFile_SonviPrefs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] % 3;
    const std::string value = FuzzBytes(data + 1, size - 1);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    // The reply is small; the socket's buffer holds it whole.
    {
        CWebClient client(fds[0], nullptr);
        CWS_KeyMap keys;
        keys["v"] = FromUTF8(value);
        client.SendHTTPFile(kPages[kind], &keys);
    }
    std::string reply;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fds[1], buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
    ::close(fds[1]);
    const size_t head = reply.find("\r\n\r\n");
    if (head == std::string::npos) std::abort();
    const std::string body = reply.substr(head + 4);
    if (body.size() < 2 || body.front() != '[' || body.back() != ']') std::abort();
    const std::string filled = body.substr(1, body.size() - 2);
    const char* forbidden = kind == 1 ? "<>&\"'\n\r" : "<>\"'";
    if (filled.find_first_of(forbidden) != std::string::npos) std::abort();
    // In a script every backslash begins an escape of four hex digits.
    for (size_t at = filled.find('\\'); kind == 1 && at != std::string::npos; at = filled.find('\\', at + 1)) {
        if (at + 6 > filled.size()) std::abort();
        if (filled[at + 1] != 'u') std::abort();
        for (size_t i = at + 2; i < at + 6; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(filled[i]))) std::abort();
        at += 5;
    }
    return 0;
}
