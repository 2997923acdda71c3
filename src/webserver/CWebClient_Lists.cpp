// The list replies (the library's export of a list, filtered and sorted,
// sent whole), the empty success reply and the XML error reply.

#include <charconv>

#include "files/CFileRef.h"
#include "files/FileContents.h"
#include "files/FileOperations.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "platform/cf/CFDate.h"
#include "playlists/CPlayList.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "threads/Alerts.h"
#include "webserver/CMainThread_Call.h"
#include "webserver/CWebClient.h"
#include "webserver/CWebServer.h"
#include "webserver/CWebSession.h"

namespace {

// The export status for too many items, compared with SendPlayListFile's result and kept in the
// session.
constexpr int kErr_TooManyItems = -1097;
constexpr const char* kErrorPrefix = "CWebServer Error: ";

// Without preferences the limit is 200; otherwise the preference value is cast to unsigned as it
// stands.
UInt32 MaxWebResults() {
    const CPreferences* prefs = CPreferences::Get();
    return prefs ? static_cast<UInt32>(prefs->GetAs_SInt32("Maximum number of items in web search results list")) : 200;
}

// The sort key the form field "orderby" names: 1 name, 2 artist, 3 album,
// 4 pitch, anything else the list's own order.
UInt32 OrderByKey(const SuperString& field) {
    const std::string text = field.utf8_cstr();
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Anything that is not wholly a decimal number, such as "" or "2x", falls back to the list's
    // own order.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return FourCC("stIx");
    switch (n) {
    case 1: return FourCC("name");
    case 2: return FourCC("arts");
    case 3: return FourCC("albm");
    case 4: return FourCC("PICH");
    default: return FourCC("stIx");
    }
}

// A list's ID from a form field: decimal digits within the IDs lists take.
bool ParseListID(const SuperString& field, unsigned long* out) {
    const std::string text = field.utf8_cstr();
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Example: "42" gives 42, while "-1", "4x" and "2147483648" are refused, so a reserved ID such
    // as -1 or -2 can never be named here.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n > 0x7FFFFFFFull) return false;
    *out = static_cast<unsigned long>(n);
    return true;
}

// A JSON body is served as a page: the markup characters, which JSON only
// holds inside strings, are written as escapes, so a name cannot become
// markup in a browser that shows the reply.
void EscapeMarkupInJSON(std::string& body) {
    std::string out;
    out.reserve(body.size());
    // Only these three bytes are rewritten. In UTF-8 they never occur inside a multibyte sequence,
    // so all other text passes unchanged.
    for (const char c : body) {
        switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += c;
        }
    }
    body.swap(out);
}

} // namespace

void CWebClient::ServeListOf(CWS_PathType type, unsigned long singerID) {
    CPlayList* list = nullptr;
    UInt32 sortKey = FourCC("stIx");
    ScPlayListJob hold;
    // The library is read on the main thread. The ScPlayListJob taken there is moved out through
    // the captured reference, so it is still held while the reply is built on this thread.
    CMainThread_Call([&] {
        CSongDatabase* db = CSongDatabase::Get();
        if (!db) return;
        switch (type) {
        case kCWS_singers:
            list = db->GetSourceByType(kSourceDB_VENUE);
            sortKey = FourCC("SNGR");
            break;
        case kCWS_rotation:
        case kCWS_kj_rotation:
            // A manual rotation list, when there is one, is served for both rotation paths, in its
            // rotation order.
            if ((list = db->GetManualRotationPlaylist())) {
                sortKey = FourCC("rotn");
            } else {
                list = db->GetSourceByType(type == kCWS_rotation ? kSourceDB_ROTATION : kSourceDB_KJ_ROTATION);
                sortKey = FourCC("stIx");
            }
            break;
        case kCWS_playlists: {
            CSinger* singer = singerID ? db->GetSinger(singerID) : nullptr;
            // With no logged-in singer, or an ID the library does not know, the list of sources is
            // served instead.
            list = singer ? singer->GetPlayList() : db->GetSourceByType(kSourceDB_SOURCES);
            sortKey = FourCC("piIx");
            break;
        }
        default:
            break;
        }
        hold = ScPlayListJob(list);
    });
    // A list the library does not have gets no reply.
    if (!hold.Held()) {
        LogServer("%s Could not return the list \"%s\": there is none\n", kErrorPrefix,
                  CWS_TypeToKey(type).utf8_cstr());
        return;
    }
    SendPlayList(list, SuperString(), sortKey);
}

void CWebClient::ServeSongs(unsigned long singerID) {
    const SuperString field = GetPostData("playlist");
    unsigned long id = 0;
    const bool parsed = ParseListID(field, &id);
    CPlayList* list = nullptr;
    ScPlayListJob hold;
    bool allowed = false;
    CMainThread_Call([&] {
        CSongDatabase* db = CSongDatabase::Get();
        if (!db) return;
        // Example: without a login and with a search list of ID 12, playlist=12 is served, and
        // playlist=13 is refused as not logged in.
        if (!singerID) {
            // Without a login only the list the phones search may be read.
            CPlayList* search = db->GetServerSearchPlaylist();
            allowed = parsed && search && search->GetID() == id;
        } else {
            // A logged-in singer may name any list. A field that does not parse passes this check
            // and is then reported as an invalid ID.
            allowed = !field.empty();
        }
        if (!allowed || !parsed) return;
        list = db->GetPlayList(id);
        hold = ScPlayListJob(list);
    });
    if (!allowed) {
        LogServer("%s Could not return songs. Singer is not logged in.\n", kErrorPrefix);
    } else if (!hold.Held()) {
        LogServer("%s Could not return songs. Invalid playlist id: %d\n", kErrorPrefix, int(id));
    } else {
        SendPlayList(list, GetPostData("search"), OrderByKey(GetPostData("orderby")));
    }
    // The session is stamped on every path, refused requests included.
    Stamp();
}

void CWebClient::SendPlayList(CPlayList* playlist, const SuperString& search, UInt32 sortKey) {
    if (!playlist) return;
    LogServer("aquiring playlist mutex for \"%s\"\n", playlist->GetLogStr(false).utf8_cstr());
    // SendPlayList takes its own hold as well, so a caller may pass a list it did not hold.
    ScPlayListJob hold(playlist);
    if (!hold.Held()) return;
    std::shared_ptr<CWebSession> session = GetSharedSession();
    if (!session) {
        LogServer("CWebServer Error: the list reply has no session");
        return;
    }
    // The shared pointer keeps the session object alive, but a session the server no longer has is
    // dropped from this client and gets no reply.
    if (!i_serverP || !i_serverP->SessionExists(session.get())) {
        LogServer("CWebServer Error: the session of the list reply was deleted");
        SetSession(nullptr);
        return;
    }
    const SuperString recent = session->GetSearch();
    // An empty search never counts as a repeat, so plain list fetches are always answered.
    if (!search.empty() && CFStringEqual(search.ref(), recent.ref(), false)) {
        // The same search again: while the first one runs it is answered by
        // that one; after too many results the answer is the same.
        LogServer("no search");
        if (session->i_lastListResult.load() == kErr_TooManyItems) {
            LogServer("%s User request resulted in a playlist (%d) that was too large.\n", kErrorPrefix,
                      int(playlist->GetID()));
            SendXMLError(kError_TooManyResults);
        }
        return;
    }
    // The result is reset and the search recorded before the export, so a repeat that arrives
    // meanwhile takes the branch above and gets no reply.
    session->i_lastListResult = 0;
    session->i_lastListTime = CFAbsoluteTimeGetCurrent();
    LogServer("Changing recent search from <%s> to <%s>\n", recent.utf8_cstr(), search.utf8_cstr());
    session->SetSearch(search);

    FSRef file;
    const int status = SendPlayListFile(&file, playlist, search, sortKey);
    // The export can take a long time, so the session is checked again and its result is stored
    // only while the server still has it.
    const bool alive = i_serverP && i_serverP->SessionExists(session.get());
    if (alive) {
        session->i_lastListTime = CFAbsoluteTimeGetCurrent();
        session->i_lastListResult = status;
    } else {
        LogServer("Session died mid stream!");
        SetSession(nullptr);
    }
    if (status == kErr_TooManyItems) {
        LogServer("%s User request resulted in a playlist (%d) that was too large.\n", kErrorPrefix,
                  int(playlist->GetID()));
        if (!file.IsNull()) FSrDeleteTemp(file);
        SendXMLError(kError_TooManyResults);
        return;
    }
    LogServer("sending data");
    if (status == 0) {
        std::vector<char> bytes;
        const int err = file.IsNull() ? kFS_FileNotFound : FSrReadFile(file, bytes);
        // kFS_EOF counts as a complete read.
        if (err == 0 || err == kFS_EOF) {
            std::string body(bytes.begin(), bytes.end());
            // A body that starts with '{' is treated as JSON and escaped; any other export is sent
            // as it is.
            if (!body.empty() && body.front() == '{') EscapeMarkupInJSON(body);
            CreateAndSendHTTPResponse("text/html", 200, body);
            LogServer("success sending response");
        } else {
            LogServer("problem sending response");
        }
    } else {
        LogServer("problem sending response");
    }
    // The export's temporary folder goes whatever became of the export.
    if (!file.IsNull()) FSrDeleteTemp(file);
    // Clearing the search after the reply lets the same search be asked again and answered afresh.
    if (alive && i_serverP && i_serverP->SessionExists(session.get())) {
        session->SetSearch(SuperString());
    } else if (GetSession(true)) {
        LogServer("Session died after sending?");
        SetSession(nullptr);
    }
    if (status != 0) LogServer("%s Error sending XML playlist to browser.\n", kErrorPrefix);
}

int CWebClient::SendPlayListFile(FSRef* file, CPlayList* playlist, const SuperString& search, UInt32 sortKey) {
    if (!search.empty())
        LogServer("web client search: \"%s\" in \"%s\".", search.utf8_cstr(),
                  playlist->GetLogStr(false).utf8_cstr());
    else
        LogServer("web client fetching \"%s\".", playlist->GetLogStr(false).utf8_cstr());
    // Cleared first, so a failed creation leaves a null ref and the caller deletes nothing.
    file->clear();
    if (int err = FSrCreateTemp(FSCreateTemp_FILE, file, SuperString("temp.txt"), kFS_OnAppropriateDisk)) {
        file->clear();
        return err;
    }
    CSongDatabase* db = CSongDatabase::Get();
    if (!db) return kFS_Param;
    // Exports into the temporary file with the search and sort key; SendPlayList compares this
    // status with -1097.
    return db->SavePlayList(nullptr, playlist, file, true, true, sortKey, search);
}

int CWebClient::CreateAndSendHTTPResponse_Success(CSinger* singer, CPlayList* playlist, unsigned long playlistID) {
    CMainThread_Call([&] {
        CSongDatabase* db = CSongDatabase::Get();
        if (!db) return;
        // Any ID other than -2 replaces the given singer and list: the list of that ID is looked
        // up and saved alone.
        if (playlistID != static_cast<unsigned long>(-2)) {
            if (singer || playlist) AssertAlert("singer == NULL && playlist == NULL", __FILE__, __LINE__, true);
            singer = nullptr;
            playlist = db->GetPlayList(playlistID);
        }
        if (singer || playlist) db->SaveXML(true, 0, singer, playlist);
    });
    // The empty 200 reply is sent whether or not anything was saved.
    CreateAndSendHTTPResponse("text/html", 200, std::string());
    return 0;
}

void CWebClient::SendXMLError(ErrorTypeID error) {
    SuperString text;
    switch (error) {
    case kError_TooManyResults:
        text = SSLocalize("Your search criteria produced more than %d results.  Please narrow your search by "
                          "entering more search terms.");
        // The message's %d is filled in with the current limit, so the text follows the
        // preference.
        text.ssprintf(nullptr, int(MaxWebResults()));
        break;
    case kError_NoSearchTerm: text = SSLocalize("Please enter a search term."); break;
    case kError_ReorderPlaying: text = SSLocalize("Can't re-order the currently playing song"); break;
    case kError_RemovePlaying: text = SSLocalize("You can't remove the currently playing song."); break;
    case kError_DeleteSingerSong: text = SSLocalize("Error attempting to delete signer song."); break;
    case kError_NotAuthorized: text = SSLocalize("You are not authorized."); break;
    default:
        AssertAlert("known error number", __FILE__, __LINE__, true);
        text = "Unknown error";
        break;
    }
    CWS_KeyMap keys;
    SuperString number;
    number.append_long(long(error));
    // SendHTTPFile puts these values in for {error_id} and {error_desc} in error.xml and
    // XML-escapes them, since the path ends in ".xml".
    keys["error_id"] = number;
    keys["error_desc"] = text;
    SendHTTPFile("server/error.xml", &keys);
}
