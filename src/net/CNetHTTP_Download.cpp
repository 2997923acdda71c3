/*
 * Fetches HTTP resources into memory, reads a server's size and date headers, and starts folder
 * downloads on threads of their own. Download_UCharVec is the core path: it sends the request and
 * lets WaitForEnd drain the received bytes into a vector, and the string and data variants only
 * convert its result. GetSize and GetDate send HEAD requests and read the reply's headers, while
 * any URL containing "/localhost/" is resolved by IsLocalHostURL as a local file instead.
 * MT_DownloadToFolder stores the CNetHTTP's address in the retained request dictionary and forks a
 * thread; that thread's callback recovers the object and calls DownloadToFolder, which hands the
 * completion to a file spool.
 */
#include <sys/stat.h>

#include <QString>
#include <QUrl>

#include <cstdlib>
#include <string>

#include "audio/CAS_File.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/SS_TimeType.h"
#include "files/CFileRef.h"
#include "net/CNetHTTP.h"
#include "net/CNet_Completion.h"
#include "platform/cf/CFDate.h"
#include "threads/CThreads.h"

namespace {

// A JSON date document or a header without a readable date.
constexpr int kNetErr_NoDate = -50;

// Falls back to X-Dropbox-Content-Length; when neither header is present the text is empty, which
// strtod in GetSize turns into 0.
SuperString HeaderSize(CCFHeaderDict& header) {
    SuperString length = header.GetAs_SString("Content-Length");
    if (length.empty()) length = header.GetAs_SString("X-Dropbox-Content-Length");
    return length;
}

// A date value, or a text in layout 0; 0 when there is none.
double ReadDate(CFTypeRef value) {
    // A null value, or a type that is neither a date nor a string, gives 0, which GetDate treats
    // as having no date.
    if (!value) return 0;
    if (CFGetTypeID(value) == CFDateGetTypeID()) return CFDateGetAbsoluteTime(static_cast<CFDateRef>(value));
    if (CFGetTypeID(value) == CFStringGetTypeID())
        return SuperString(static_cast<CFStringRef>(value)).GetAs_CFAbsoluteTime(kSS_Time_RFC822);
    return 0;
}

} // namespace

SuperString CNetHTTP::DownloadFileName(const SuperString& given, const SuperString& url) {
    std::string name = ToUTF8(given);
    if (name.empty()) {
        name = ToUTF8(url);
        const size_t cut = name.find_first_of("?#");
        if (cut != std::string::npos) name.erase(cut);
    }
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") return SuperString();
    return FromUTF8(name);
}

// The bytes are swapped into *bytes only on success, so on any error the caller's vector is left
// as it was. A body of zero bytes counts as kNetErr_NoData, and a thrown exception comes back as a
// mapped code.
int CNetHTTP::Download_UCharVec(CCFDictionary& request, std::vector<unsigned char>* bytes) {
    try {
        const SuperString verb1 = request.GetAs_SString("verb1");
        const SuperString verb2 = request.GetAs_SString("verb2");
        // The flag is only ever turned on here; a false value leaves a flag set earlier on this
        // object.
        if (request.GetAs_Bool("ignore_size", false)) i_ignore_sizeB = true;
        std::vector<unsigned char> got;
        int err = SendMessage(request);
        if (!err) err = WaitForEnd(verb1, verb2, &got);
        if (!err && got.empty()) err = kNetErr_NoData;
        if (err) return err;
        bytes->swap(got);
        return 0;
    } catch (...) {
        return MapCurrentException();
    }
}

int CNetHTTP::Download_String(CCFDictionary& request, SuperString* text) {
    *text = SuperString();
    std::vector<unsigned char> bytes;
    const int err = Download_UCharVec(request, &bytes);
    if (err) return err;
    // The added zero byte lets the bytes be read as a C string; a zero byte inside the body ends
    // the text there.
    bytes.push_back(0);
    const char* chars = reinterpret_cast<const char*>(bytes.data());
    *text = FromUTF8(chars);
    // Bytes that are not UTF-8 are kept as Latin 1 rather than lost.
    if (text->empty() && chars[0]) text->Set(chars, kCFStringEncodingISOLatin1);
    return 0;
}

int CNetHTTP::Download_String(const SuperString& url, SuperString* text, bool ignoreSize) {
    CCFDictionary request;
    request.SetValue("url", url);
    if (ignoreSize) request.SetValue("ignore_size", true);
    return Download_String(request, text);
}

// Reports failure by throwing the code as an int. GetDate's .json path catches that throw and maps
// it.
SuperString CNetHTTP::Download_String(const SuperString& url, bool ignoreSize) {
    CNetHTTP http(CFSTR("GET"));
    SuperString text;
    if (const int err = http.Download_String(url, &text, ignoreSize)) throw err;
    return text;
}

// *data is cleared first, so a failed download leaves it empty.
int CNetHTTP::Download_CFData(const SuperString& url, CCFData* data, bool ignoreSize) {
    *data = CCFData();
    CCFDictionary request;
    request.SetValue("url", url);
    if (ignoreSize) request.SetValue("ignore_size", true);
    std::vector<unsigned char> bytes;
    const int err = Download_UCharVec(request, &bytes);
    if (err) return err;
    data->SetBytes(bytes.data(), bytes.size());
    return 0;
}

// A localhost URL, any failure, or a missing, non-positive or too large Content-Length all give 0,
// so a 0 cannot tell an empty resource from a failure.
UInt64 CNetHTTP::GetSize(const SuperString& url) {
    if (IsLocalHostURL(url)) return 0;
    try {
        CNetHTTP http(CFSTR("HEAD"));
        int err = http.SendMessage(ToUTF8(url).c_str(), 80, nullptr, nullptr, true);
        if (!err) err = http.WaitForEnd(SuperString(), SuperString());
        if (err) return 0;
        const double size = std::strtod(ToUTF8(HeaderSize(http.GetHeaderDict())).c_str(), nullptr);
        // The 1.8e19 bound keeps the double under the UInt64 maximum, about 1.845e19, before the
        // cast.
        return size > 0 && size < 1.8e19 ? UInt64(size) : 0;
    } catch (...) {
        return 0;
    }
}

// With errP, an error is stored there and an empty string is returned; without it, the code is
// rethrown as an int. A mapped code of 0 returns an empty string and leaves *errP untouched.
SuperString CNetHTTP::GetDate(const SuperString& url, int* errP) {
    SuperString result;
    try {
        bool exists = false;
        if (IsLocalHostURL(url, &exists, nullptr)) {
            // An existing local file gets the date of time value 0, not the file's own time.
            if (exists) result.Set(0.0, kSS_Time_RFC822);
            return result;
        }
        double when = 0;
        // Any URL containing ".json" anywhere is downloaded whole and parsed as a dictionary. Its
        // Last-Modified entry may be a date or a string.
        if (url.Contains(".json")) {
            CCFDictionary document(Download_String(url, false), true);
            // A document from the network proves nothing: no date is an error.
            when = ReadDate(document.GetValue("Last-Modified"));
        } else {
            CNetHTTP http(CFSTR("HEAD"));
            int err = http.SendMessage(ToUTF8(url).c_str(), 80, nullptr, nullptr, true);
            if (!err) err = http.WaitForEnd(SuperString(), SuperString());
            if (err) throw err;
            SuperString text = http.GetHeaderDict().GetAs_SString("Last-Modified");
            if (text.empty()) {
                Log("$$$ Last-Modified is empty!  using date instead (which means current date stamp usually, ie: "
                    "it's always out of date!)");
                text = http.GetHeaderDict().GetAs_SString("Date");
            }
            when = text.GetAs_CFAbsoluteTime(kSS_Time_RFC822);
        }
        // A header that parses to time 0 is also treated as missing.
        if (when == 0) throw kNetErr_NoDate;
        result.Set(when, kSS_Time_RFC822);
        return result;
    } catch (...) {
        const int err = MapCurrentException();
        if (err != 0) {
            if (!errP) throw err;
            *errP = err;
        }
        return SuperString();
    }
}

bool IsLocalHostURL(const SuperString& url, bool* existsP, SuperString* pathP) {
    if (existsP) *existsP = false;
    if (!url.Contains("/localhost/")) return false;
    std::string path = ToUTF8(url);
    static const std::string kLocalFile = "file://localhost/";
    if (path.compare(0, kLocalFile.size(), kLocalFile) == 0) {
        path = QUrl::fromPercentEncoding(QByteArray::fromStdString(path.substr(kLocalFile.size() - 1))).toStdString();
    } else if (const QUrl parsed(url.q_str()); parsed.isLocalFile() && parsed.host().isEmpty()) {
        path = parsed.toLocalFile().toStdString();
    } else if (!path.empty() && path[0] == '~') {
        // If HOME is unset, the path keeps its "~" and fails the slash check below, so no file is
        // found.
        if (const char* home = std::getenv("HOME")) path = home + path.substr(1);
    }
    struct stat st;
    if (!path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (existsP) *existsP = true;
        if (pathP) *pathP = FromUTF8(path);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Folder downloads

long CNetHTTP::MT_DownloadToFolder(CCFDictionary& request) {
    // The thread finds this object through its address in the dictionary. The retain keeps the
    // dictionary alive for the thread after the caller's reference goes.
    request.SetValue("this_CNetHTTP", reinterpret_cast<char*>(this));
    CFRetain(request.Get());
    const long id = CThreads::S_Fork(kThreadType_Preemptive, &CNetHTTP::CB_S_DownloadToFolder, nullptr,
                                     const_cast<void*>(static_cast<const void*>(request.Get())), "Download Launcher");
    if (!id) {
        // The fork failed, so no thread will ever balance the retain.
        CFRelease(request.Get());
        // Told, as a failed launch is: nothing else would ever end it.
        if (auto* completion = reinterpret_cast<CNet_Completion*>(request.GetAs_Ptr("completion"))) {
            completion->i_err = kExc_Thread;
            completion->main_thread_call();
        }
    }
    return id;
}

// Runs on the forked thread. A missing object pointer returns kNetErr_NotMade without telling the
// completion.
int CNetHTTP::CB_S_DownloadToFolder(void* dict, int) {
    CCFDictionary request(static_cast<CFMutableDictionaryRef>(dict), false);
    auto* http = reinterpret_cast<CNetHTTP*>(request.GetAs_Ptr("this_CNetHTTP"));
    if (!http) {
        AssertAlert("httpP", __FILE__, __LINE__);
        return kNetErr_NotMade;
    }
    return http->DownloadToFolder(request);
}

// Any failure before the fork reaches the catch, and the completion is then told on the main
// thread with the mapped code. The resolved name is written back into the request, and the verbs
// default to a localized text and the file name.
int CNetHTTP::DownloadToFolder(CCFDictionary& request) {
    auto* completion = reinterpret_cast<CNet_Completion*>(request.GetAs_Ptr("completion"));
    int err = 0;
    try {
        if (!IsPreemptiveThread()) {
            AssertAlert("0", __FILE__, __LINE__);
            throw int(kNetErr_NotMade);
        }
        const SuperString url = request.GetAs_SString("url");
        if (!url.Contains("/")) throw int(kNetErr_BadURL);
        const SuperString name = DownloadFileName(request.GetAs_SString("file_name"), url);
        if (name.empty()) throw int(kFS_BadName);
        request.SetValue("file_name", name);
        CFileRef file(request.GetAs_SString("dest_folder"));
        if (const int childErr = file.GetChild(name)) throw childErr;
        const FSRef destination = *file.refP();

        i_verb1 = request.GetAs_SString("verb1");
        i_verb2 = request.GetAs_SString("verb2");
        if (i_verb1.empty()) i_verb1 = SSLocalize("Downloading file:");
        if (i_verb2.empty()) i_verb2 = name;
        i_verb2.UnEscape();

        CSpooler* source = NewDownloadSpool(request);
        auto* dest = new CAS_File(i_verb1.ref(), i_verb2.ref(), false, false, CAS_Mutex_NONE, nullptr,
                                  CAS_Spooler_FILE_OTHER);
        dest->SetParams(destination);
        if (completion) {
            completion->SetFile(destination);
            dest->SetCompletionProc(true, completion);
            // Clearing the pointer means that a throw after this point cannot make the catch call
            // a completion the spool now owns.
            completion = nullptr;
        }
        // From here the completion is the file spool's, which runs it on
        // the main thread; the request may be gone once the copy runs.
        Log("Download: Forking off process");
        // Fork_Spool's result is returned as it is; the completion is no longer called from this
        // function.
        err = source->Fork_Spool(dest, false);
        source->Release();
        dest->Release();
        return err;
    } catch (...) {
        err = MapCurrentException();
    }
    if (completion) {
        completion->i_err = err;
        completion->main_thread_call();
    }
    return err;
}
