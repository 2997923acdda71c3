#pragma once
// The singers' pages over the real server: a venue with songs and singers
// in a temporary home, the server on 127.0.0.1 serving the page folder the
// program ships (installed into the home at its start), and curl run as a
// phone would use it, the main thread going on meanwhile.

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "WebServerTestEnv.h"
#include "foundation/FourCharCodes.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"
#include "songs/CSongMeta.h"

constexpr UInt32 kSpas = 0x53706173; // 'Spas'

struct CurlReply {
    int exit = -1;
    std::string text; // status line, header fields, empty line, body
    std::string Status() const { return StatusLine(text); }
    std::string Header(const std::string& name) const { return HeaderOf(text, name); }
    std::string Body() const { return BodyOf(text); }
    // The session id the reply sets; "<none>" without a Set-Cookie.
    std::string Cookie() const {
        const std::string field = Header("Set-Cookie");
        if (field == "<none>") return field;
        const std::smatch m = [&] {
            std::smatch r;
            std::regex_search(field, r, std::regex("sessionid=([^;]*)"));
            return r;
        }();
        return m.empty() ? "<none>" : m[1].str();
    }
};

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class WebPagesTest : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        i_prefs->SetValue("Auto logout Sessions", true);
        for (const char* name : {"Crazy Little Thing", "Crazy Train", "Crazy In Love", "Hello", "Let It Be"})
            AddSong(name, "Artist");
        i_db->SetServerSearchPlaylist(i_library);
    }
    void TearDown() override {
        CWebServer::Stop();
        WebServerTest::TearDown();
    }
    void Start() {
        i_port = StartServer();
        ASSERT_NE(i_port, 0);
        i_pages = i_home + "/.config/Sonvi/server";
        ASSERT_TRUE(std::filesystem::exists(i_pages + "/loginscreen.html"));
    }
    unsigned long AddSong(const char* name, const char* artist) {
        auto* song = new CSong(i_db.get(), i_db->NewID(), kBoolValue_False);
        song->SetName(SuperString(name));
        song->GetMeta()->SetValue(FourCC("arts"), SuperString(artist));
        i_db->AddSong(song, song->GetSongID());
        i_library->AddItem1(song->GetSongID(), SDB_kOrphanID, SDB_kPLItem_SONG, SDB_kUninitializedID,
                            long(SDB_Index_NONE), true);
        return song->GetSongID();
    }
    CSinger* Singer(const char* name, const char* password) {
        CSinger* s = i_db->NewSinger(SuperString(name), true);
        if (s && password) s->GetMeta()->SetValue(kSpas, SuperString(password).md5());
        return s;
    }
    // curl with the arguments (the URL's path last), the main thread pumping
    // meanwhile: a request may wait for it.
    CurlReply Curl(std::vector<std::string> args, const std::string& path) {
        QStringList list{"-s", "-i", "--max-time", "20"};
        for (const std::string& a : args) list << QString::fromStdString(a);
        list << QString::fromStdString("http://127.0.0.1:" + std::to_string(i_port) + path);
        QProcess curl;
        curl.start("curl", list);
        CurlReply reply;
        if (!curl.waitForStarted(5000)) return reply;
        // The pumping may see the end first, and a wait then answers false.
        PumpUntil([&] { return curl.state() == QProcess::NotRunning || curl.waitForFinished(5); }, 30.0);
        reply.text = curl.readAllStandardOutput().toStdString();
        reply.exit = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
        return reply;
    }
    CurlReply Get(const std::string& path, const std::string& cookie = std::string()) {
        std::vector<std::string> args;
        if (!cookie.empty()) args = {"-H", "Cookie: sessionid=" + cookie};
        return Curl(args, path);
    }
    // A POST of url-encoded fields.
    CurlReply Post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::string& cookie = std::string()) {
        std::vector<std::string> args;
        if (!cookie.empty()) args = {"-H", "Cookie: sessionid=" + cookie};
        for (const auto& [k, v] : fields) {
            args.push_back("--data-urlencode");
            args.push_back(k + "=" + v);
        }
        if (fields.empty()) {
            args.push_back("-d");
            args.push_back("");
        }
        return Curl(args, path);
    }
    // Logs the singer in; the session id, or empty.
    std::string Login(const std::string& name, const std::string& password) {
        const CurlReply r = Post("/main", {{"singer", name}, {"password", password}});
        const std::string id = r.Cookie();
        return id == "<none>" ? std::string() : id;
    }

    uint16_t i_port = 0;
    std::string i_pages;
};

inline const char* k404Page = "<html><title>404 Document Not Found</title><body>Document not found.</body></html>";
