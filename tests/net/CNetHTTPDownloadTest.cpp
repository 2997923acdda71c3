// The downloads built on a request: dates, folder downloads with their
// completion, the self-contained folder download and the request log.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "NetTestEnv.h"
#include "foundation/Log.h"
#include "net/CDownloadToFolder.h"
#include "net/CNet_Completion.h"
#include "platform/cf/CFTimeZone.h"
#include "support/FileEnvironment.h"
#include "support/TestHelpers.h"

namespace {

// Kept only for the registration the macro makes; nothing in this file reads the pointer.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Conn = LoopbackHTTPServer::Connection;
using Req = LoopbackHTTPServer::Request;

// What a folder download's hook saw.
struct Seen {
    // Atomic because the test polls it in PumpUntil while the completion may be setting it from
    // wherever the download ends.
    std::atomic<bool> ran{false};
    // The fields below are copied from the completion as it ran; status is -1 when the completion
    // had no request to ask.
    int err = 0;
    int status = 0;
    bool hasFile = false;
    std::string file;
    bool onMain = false;
};

// Records a folder download's outcome into a Seen owned by the test. It reaches the download only
// as a raw pointer stored in the request dictionary, and the test keeps no other pointer to it.
class RecordingCompletion : public CNet_Completion {
public:
    // keepSize goes straight into the base's i_keep_sizeB before the download starts; the "kept
    // size" row shows its effect: the file keeps its zero padding.
    RecordingCompletion(CNetHTTP* http, Seen* seen, bool keepSize) : CNet_Completion(http), i_seenP(seen) {
        i_keep_sizeB = keepSize;
    }
    // Called when the download ends; onMain lets the table check that the hook ran on the main
    // thread.
    void net_operator() override {
        i_seenP->err = i_err;
        i_seenP->status = i_httpP ? i_httpP->GetStatus() : -1;
        i_seenP->hasFile = i_has_fileB;
        i_seenP->file = i_fsRef.path;
        i_seenP->onMain = IsMainThread();
        i_seenP->ran = true;
    }

private:
    // Points at Fetch's local Seen; Fetch pumps until ran is set, so the Seen is still alive when
    // the hook writes it.
    Seen* i_seenP;
};

// Each test gets a fresh downloads folder under i_root and a loopback server that knows every
// route the tables use.
class Downloads : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // A short time-out, so a request that goes wrong ends well within the pumping limits
        // below.
        SetTimeout(5);
        i_folder = i_root + "/downloads";
        std::filesystem::create_directories(i_folder);
        i_server.On("/files/song.mp3", [](const Req&, Conn& c) { c.Reply(200, "0123456789"); });
        i_server.On("/files/a", [](const Req&, Conn& c) { c.Reply(200, "query"); });
        // The last argument false sends the body without a size, which the "no size" row answers
        // by setting ignore_size.
        i_server.On("/files/nosize", [](const Req&, Conn& c) { c.Reply(200, "0123456789", "", false); });
        i_server.On("/partial", [](const Req&, Conn& c) { c.Reply(206, "part"); });
        i_server.On("/missing", [](const Req&, Conn& c) { c.Reply(404, "no"); });
        i_server.On("/dated", [](const Req&, Conn& c) {
            // The date comes from Last-Modified; /undated carries only Date, which GetDate takes
            // instead.
            c.Reply(200, "", "Last-Modified: Tue, 3 Feb 2015 10:20:30 GMT\r\n");
        });
        i_server.On("/undated", [](const Req&, Conn& c) { c.Reply(200, "", "Date: Wed, 4 Mar 2020 01:02:03 GMT\r\n"); });
        // Here the date is a field of a JSON body rather than a header.
        i_server.On("/v.json", [](const Req&, Conn& c) {
            c.Reply(200, "{\"Last-Modified\": \"Tue, 3 Feb 2015 10:20:30 GMT\", \"v\": 1}");
        });
        i_server.On("/none.json", [](const Req&, Conn& c) { c.Reply(200, "{\"v\": 1}"); });
        // The field is present but an array, not a string, so no date can be read from it.
        i_server.On("/bad.json", [](const Req&, Conn& c) { c.Reply(200, "{\"Last-Modified\": [\"soon\"]}"); });
        i_server.On("/baddate", [](const Req&, Conn& c) { c.Reply(200, "", "Last-Modified: soon\r\n"); });
        i_server.On("/login", [](const Req&, Conn& c) { c.Reply(200, "welcome"); });
    }

    // Starts a folder download and pumps until its hook ran.
    Seen Fetch(CCFDictionary& request, bool keepSize = false) {
        auto* http = new CNetHTTP(CFSTR("GET"));
        Seen seen;
        // The download writes its final file name back into this same dictionary, which the table
        // checks afterwards.
        request.SetValue("dest_folder", i_folder.c_str());
        // The completion travels inside the dictionary as a pointer cast to char*.
        request.SetValue("completion", reinterpret_cast<char*>(new RecordingCompletion(http, &seen, keepSize)));
        http->MT_DownloadToFolder(request);
        // Pumping keeps the main thread's events going, which a hook that runs on the main thread
        // needs.
        EXPECT_TRUE(PumpUntil([&] { return seen.ran.load(); }, 20.0));
        EXPECT_TRUE(RequestsGone());
        // Seen holds an atomic, which cannot be copied, so the result is rebuilt field by field;
        // ran comes back false and callers do not read it.
        return Seen{false, seen.err, seen.status, seen.hasFile, seen.file, seen.onMain};
    }

    // A missing file reads as an empty string, which is what the 404 row expects of its empty
    // file.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string i_folder;
    LoopbackHTTPServer i_server;
};

TEST_F(Downloads, DatesAsATable) {
    // Dates come back in the current zone: Helsinki, two hours east of GMT
    // in winter, shows that they are moved into it.
    const char* const before = std::getenv("TZ");
    // The value is copied now because setenv may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    setenv("TZ", "Europe/Helsinki", 1);
    // Without this reset the time-zone code would keep the zone it had before TZ changed.
    CFTimeZoneResetSystem();
    // The destructor restores TZ and resets the zone at the end of the test, even if EXPECT_THROW
    // or a later check fails, so later tests see the zone they started with.
    struct Restore {
        bool had;
        std::string zone;
        ~Restore() {
            had ? setenv("TZ", zone.c_str(), 1) : unsetenv("TZ");
            CFTimeZoneResetSystem();
        }
    } restore{before != nullptr, saved};
    const std::string existing = MakeFile(i_root + "/here.txt");
    struct Case {
        std::string url;
        const char* date;
        int err;
    };
    // For example, /dated sends 10:20:30 GMT and the table expects 12:20:30 GMT+2. A file that is
    // gone gives an empty date with no error, while the HTTP failures each give their own code.
    const Case cases[] = {
        {"file://localhost" + existing, "Mon, 1 Jan 2001 2:00:00 GMT+2", 0},
        {"file://localhost" + i_root + "/gone.txt", "", 0},
        {i_server.URL("/dated"), "Tue, 3 Feb 2015 12:20:30 GMT+2", 0},
        {i_server.URL("/undated"), "Wed, 4 Mar 2020 3:02:03 GMT+2", 0},
        {i_server.URL("/v.json"), "Tue, 3 Feb 2015 12:20:30 GMT+2", 0},
        {i_server.URL("/none.json"), "", -50},
        {i_server.URL("/bad.json"), "", -50},
        {i_server.URL("/baddate"), "", -50},
        {i_server.URL("/missing"), "", -30365},
        {"http://127.0.0.1:1/closed", "", -1004},
    };
    for (const Case& c : cases) {
        int err = 0;
        // GetDate returns the date as text and reports failure only through err.
        EXPECT_EQ(CNetHTTP::GetDate(FromUTF8(c.url), &err), SuperString(c.date)) << c.url;
        EXPECT_EQ(err, c.err) << c.url;
    }
    // Given no place for the error, GetDate throws the code as an int instead.
    EXPECT_THROW(CNetHTTP::GetDate(FromUTF8(i_server.URL("/none.json")), nullptr), int);
    // Lets main-thread events left by the requests run before the zone is restored.
    PumpFor(0.05);
}

TEST_F(Downloads, FolderDownloadsAsATable) {
    struct Case {
        const char* name;
        std::string url;
        const char* fileName; // null: none given
        bool keepSize;
        bool ignoreSize;
        int err;
        std::string file;     // "" when none is made
        std::string content;
    };
    // Taking "kept size" as an example: the 10-byte body is written with two zero bytes after it.
    // In the "one component" row "../x" keeps only "x", and the 404 row still leaves an empty
    // m.bin.
    const Case cases[] = {
        // Named after the URL, its padding cut off again.
        {"plain", i_server.URL("/files/song.mp3"), nullptr, false, false, 0, "song.mp3", "0123456789"},
        {"kept size", i_server.URL("/files/song.mp3"), "kept.bin", true, false, 0, "kept.bin",
         std::string("0123456789\0\0", 12)},
        // Without a size the request counts its own padding, which goes too.
        {"no size", i_server.URL("/files/nosize"), nullptr, false, true, 0, "nosize", "0123456789"},
        {"query dropped", i_server.URL("/files/a?b=1"), nullptr, false, false, 0, "a", "query"},
        {"one component", i_server.URL("/files/song.mp3"), "../x", false, false, 0, "x", "0123456789"},
        {"no name", i_server.URL("/files/"), nullptr, false, false, -37, "", ""},
        {"dot dot", i_server.URL("/files/song.mp3"), "sub/..", false, false, -37, "", ""},
        {"no slash", "nothing", nullptr, false, false, -2131, "", ""},
        {"404", i_server.URL("/missing"), "m.bin", false, false, -30365, "m.bin", ""},
    };
    for (const Case& c : cases) {
        CCFDictionary request;
        request.SetValue("url", c.url.c_str());
        // Each key is set only when the row needs it, so its absence is tested too.
        if (c.fileName) request.SetValue("file_name", c.fileName);
        if (c.ignoreSize) request.SetValue("ignore_size", true);
        const Seen seen = Fetch(request, c.keepSize);
        EXPECT_EQ(seen.err, c.err) << c.name;
        // Rows that fail before a file exists must report none. The others must have run on the
        // main thread, written the expected bytes, and written the name back into the request.
        if (c.file.empty()) {
            EXPECT_FALSE(seen.hasFile) << c.name;
        } else {
            EXPECT_TRUE(seen.onMain) << c.name;
            EXPECT_EQ(seen.file, i_folder + "/" + c.file) << c.name;
            EXPECT_EQ(Read(i_folder + "/" + c.file), c.content) << c.name;
            EXPECT_EQ(request.GetAs_SString("file_name"), FromUTF8(c.file)) << c.name;
        }
    }
    // Nothing was written outside the folder.
    EXPECT_FALSE(std::filesystem::exists(i_root + "/x"));
    // Directory order is unspecified, so the names are sorted. The list holds exactly the six
    // files the passing rows made, so no failing row left a file behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(i_folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "kept.bin", "m.bin", "nosize", "song.mp3", "x"}));
}

TEST_F(Downloads, ADownloadToFolderAnsweredWithAnotherStatusSaysSo) {
    // The base constructor starts the download, so creating a Watch with new is all the test does;
    // completion adds a flag that the test can poll.
    struct Watch : CDownloadToFolder {
        Watch(const SuperString& url, ScCFReleaser<CFURLRef> folder, std::atomic<int>* done)
            : CDownloadToFolder(url, folder, true), i_doneP(done) {}
        void completion(int err, CNetHTTP* request) override {
            CDownloadToFolder::completion(err, request);
            *i_doneP = err == 0 ? 1 : 2;
        }
        std::atomic<int>* i_doneP;
    };
    std::atomic<int> done{0};
    ScCFReleaser<CFURLRef> folder(CFileRef(FromUTF8(i_folder)).CopyAs_CFURL());
    new Watch(FromUTF8(i_server.URL("/partial")), folder, &done);
    ASSERT_TRUE(PumpUntil([&] { return done.load() != 0; }));
    // 206 counts as success: the file is written, yet the alert checked below names the status.
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(Read(i_folder + "/partial"), "part");
    // Gives the alert queue time to show its alert before the check.
    PumpFor(0.1);
    EXPECT_EQ(i_alerts.Shown(), std::vector<std::string>{"Network error: 206"});
    EXPECT_TRUE(RequestsGone());
}

TEST_F(Downloads, TheDeveloperDownloadsKeepToTheDownloadsFolder) {
    const std::string downloads = i_home + "/Downloads";
    std::filesystem::create_directories(downloads);
    // Both base URLs point at the loopback server, so the two developer downloads reach the routes
    // below.
    Put("SONVI_URL_UPDATE", i_server.URL("/update/"));
    Put("SONVI_URL_CST", i_server.URL("/cst/"));
    i_server.On("/update/Sonvi.zip", [](const Req&, Conn& c) { c.Reply(200, "zip", "", false); });
    i_server.On("/cst/download.php", [](const Req& r, Conn& c) {
        // The body of the request is echoed back as the file, and the suggested name climbs out
        // with "../" parts.
        c.Reply(200, r.body, "Content-Disposition: attachment; filename=../../evil.zip\r\n");
    });
    DownloadTest();
    TestCSTDownload();
    ASSERT_TRUE(PumpUntil([&] {
        return std::filesystem::exists(downloads + "/Sonvi.zip") && std::filesystem::exists(downloads + "/evil.zip");
    }));
    EXPECT_TRUE(RequestsGone());
    EXPECT_EQ(Read(downloads + "/Sonvi.zip"), "zip");
    // The server's name is held to one component inside the folder.
    EXPECT_EQ(Read(downloads + "/evil.zip"), "{\"DISCID\": \"SC7515-01\"}");
    EXPECT_FALSE(std::filesystem::exists(downloads + "/download.php"));
    const std::vector<LoopbackHTTPServer::Request> got = i_server.Requests();
    // Exactly one request per download; the CST one must be a JSON POST.
    ASSERT_EQ(got.size(), 2u);
    for (const auto& r : got)
        if (r.target == "/cst/download.php") {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.Header("Content-Type"), "application/json");
        }
}

TEST_F(Downloads, TheRequestLogKeepsNoPassword) {
    // Both switches are needed for network requests to be logged at all.
    gApp->SetLogging(kLogType_Enable, true);
    gApp->SetLogging(kLogType_Networking, true);
    const std::string log = Capture([&] {
        CNetHTTP http(CFSTR("GET"));
        CCFDictionary request;
        request.SetValue("url", (i_server.URL("/login") + "?user=me&pass=hunter2").c_str());
        CCFDictionary form;
        form.SetValue("user", "me");
        form.SetValue("password", "s3cr3t+x");
        request.SetValue("form_urlencoded", form.Get());
        CCFDictionary headers;
        headers.SetValue("Authorization", "Bearer t0ken");
        request.SetValue("headers", headers.Get());
        SuperString text;
        EXPECT_EQ(http.Download_String(request, &text), 0);
        CNetHTTP json(CFSTR("POST"));
        CCFDictionary post;
        post.SetValue("url", i_server.URL("/login").c_str());
        post.SetValue("body", "{\"user\": \"me\", \"password\": \"j$on\"}");
        EXPECT_EQ(json.Download_String(post, &text), 0);
    });
    gApp->SetLogging(kLogType_Networking, false);
    // The host shows up, so the requests were logged; the loop then shows that no credential from
    // the query, form, header or JSON body appears.
    EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
    for (const char* secret : {"hunter2", "s3cr3t", "t0ken", "j$on"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    // The server was sent them all the same.
    const std::vector<LoopbackHTTPServer::Request> got = i_server.Requests();
    ASSERT_EQ(got.size(), 2u);
    // The form is encoded field by field, with '+' sent as %2B.
    EXPECT_EQ(got[0].body, "user=me&password=s3cr3t%2Bx");
    EXPECT_EQ(got[0].Header("Authorization"), "Bearer t0ken");
}

} // namespace
