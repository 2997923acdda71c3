/*
 * Sets up and sends a request. SendMessage turns a request dictionary into a URL, headers and a
 * body, then calls Send. Send resets the request and, off a request thread, hands the request to
 * one. On the request's own thread it builds the message, starts the time-out timer and opens the
 * stream whose callback fills the byte queue. Every failure goes through FailSend, so a waiter
 * wakes with the code. The URL-encoding helpers for both directions and the masking of secrets in
 * the log are here too.
 */
#include "net/CNetHTTP.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/CFTypeEnum.h"
#include "foundation/Log.h"
#include "net/CNetHTTPClient.h"
#include "platform/http/HTTPReadStream.h"
#include "platform/http/HTTPRunLoop.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"
#include "threads/CTaskMgr.h"
#include "threads/CThreads.h"

namespace {

// Read on every call; a missing key, or a value of zero or less, gives 30 seconds.
constexpr const char* kTimeoutPref = "freedb server timeout (seconds)";
constexpr int kDefaultTimeoutSeconds = 30;

// Compares single bytes against ASCII ranges, so every byte of a multi-byte UTF-8 character is
// percent-encoded.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Every byte outside the unreserved set as %XX: a "&", "=" or "+" in a value
// stays part of that value.
std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            // Example: "&" (0x26) becomes "%26", with high nibble 2 and low nibble 6.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" is a space, %XX its byte; a "%" not followed by two hex digits stays.
SuperString DecodeFormValue(std::string text) {
    // "+" turns into a space before the %XX decoding, so an encoded "%2B" still yields a literal
    // "+".
    for (char& c : text)
        if (c == '+') c = ' ';
    if (text.find('%') != std::string::npos) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            int hi = 0;
            int lo = 0;
            // The test i + 2 < size makes sure both hex digits are present. hi and lo are set
            // inside the condition, so a failed test copies the "%" unchanged. Example: "%41"
            // gives "A", while "a%4" stays "a%4".
            if (text[i] == '%' && i + 2 < text.size() && (hi = HexDigit(text[i + 1])) >= 0 &&
                (lo = HexDigit(text[i + 2])) >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        text.swap(out);
    }
    SuperString value = FromUTF8(text);
    // Bytes that are not UTF-8 are kept as Latin 1 rather than lost.
    if (value.empty() && !text.empty()) value.Set(text.c_str(), kCFStringEncodingISOLatin1);
    return value;
}

// The text of a field value: texts as they are, integers in decimal; the
// caller reports anything else.
bool FieldText(CFTypeRef value, std::string* out) {
    // A null key or value counts as unsupported; numbers are accepted only when they are integers.
    if (!value) return false;
    switch (CFGetCFType(value)) {
    case CFType_STRING:
        *out = ToUTF8(SuperString(static_cast<CFStringRef>(value)));
        return true;
    case CFType_NUMBER_INT: {
        long long n = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongLongType, &n);
        *out = std::to_string(n);
        return true;
    }
    default:
        return false;
    }
}

// The pairs of a dictionary in its own order.
template <class F>
void ForEachPair(CFDictionaryRef dict, F&& f) {
    if (!dict) return;
    // Keys and values come back in parallel arrays, so index i pairs each key with its value.
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<CFTypeRef> keys(size_t(count), nullptr);
    std::vector<CFTypeRef> values(size_t(count), nullptr);
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) f(keys[size_t(i)], values[size_t(i)]);
}

// Field names compare without regard to case.
bool SameFieldName(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// RFC 2396's escaping of a whole URL: every character outside its unreserved
// and reserved sets, the percent and number signs and square brackets
// among them, so that a URL that is already escaped is escaped again.
void EscapeURL(SuperString& url) {
    url.Escape(SuperString(), SuperString("%#[]"));
}

// Used only to mask these headers' values in the logged request.
bool IsCredentialField(const std::string& name) {
    return SameFieldName(name, "Authorization") || SameFieldName(name, "Proxy-Authorization") ||
           SameFieldName(name, "Cookie");
}

} // namespace

// The request log keeps no secret: the values of password fields (in a
// query, a form or JSON) and of credential headers are masked.
SuperString MaskNetSecrets(const SuperString& text) {
    // Each regex keeps a password field's name in group 1 and replaces its value. The form pattern
    // needs the name to start the text or follow "?", "&" or whitespace, so "oldpassword=" stays
    // as it is. Example: "a=1&password=x y" becomes "a=1&password=******** y". The JSON pattern
    // steps over escaped quotes inside the value.
    std::string bytes = ToUTF8(text);
    static const std::regex kFormField(R"re(((?:^|[?&\s])(?:pass|passwd|password)=)[^&\s]*)re",
                                       std::regex::ECMAScript | std::regex::icase);
    static const std::regex kJSONField(R"re(("(?:pass|passwd|password)"\s*:\s*")(?:[^"\\]|\\.)*")re",
                                       std::regex::ECMAScript | std::regex::icase);
    bytes = std::regex_replace(bytes, kFormField, "$1********");
    bytes = std::regex_replace(bytes, kJSONField, "$1********\"");
    return FromUTF8(bytes);
}

double CNetHTTP::Now() {
    // Only differences between these values mean anything; the steady clock does not jump when the
    // wall clock is changed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float Pref_GetTimeout_Client() {
    int seconds = kDefaultTimeoutSeconds;
    if (const CPreferences* prefs = CPreferences::Get())
        if (prefs->ContainsKey(kTimeoutPref)) seconds = prefs->GetAs_SInt32(kTimeoutPref);
    // No time at all would end every request before it starts.
    if (seconds <= 0) seconds = kDefaultTimeoutSeconds;
    return float(seconds);
}

CNetHTTP::CNetHTTP(CFStringRef method) : i_method(method) {
    // Throws kNetErr_NotMade when the header dictionary does not exist; realloc throws the same
    // code when its fresh dictionary cannot be made.
    if (!i_headerDict.Get()) throw int(kNetErr_NotMade);
    realloc();
    i_loggingB = gApp && gApp->Logging(kLogType_Networking);
    if (i_loggingB) Log("initting HTTP Network");
}

void CNetHTTP::realloc() {
    // Every send starts from fresh headers and cleared status, counts and errors, so one CNetHTTP
    // can be sent again.
    CFMutableDictionaryRef fresh = CFDictionaryCreateMutable(0);
    if (!fresh) throw int(kNetErr_NotMade);
    i_headerDict.Adopt(fresh);
    i_url = SuperString();
    i_got_headerB = false;
    i_termination = kNetEnd_Running;
    i_errCode.Set(0);
    i_use_leftoversB = false;
    i_report_errB = true;
    i_leftoversS = -1;
    i_status = 0;
    i_bytes_readL.Set(0);
    i_streamErr = 0;
}

void CNetHTTP::SetLogging(bool on) {
    i_loggingB = on;
    if (gApp) gApp->SetLogging(kLogType_Networking, on);
}

void CNetHTTP::LogNet(const SuperString& text) const {
    // Masking runs only when logging is on, so a request that is not logged does no regex work.
    if (i_loggingB) Log(MaskNetSecrets(text));
}

short CNetHTTP::SendMessage(CCFDictionary& request) {
    SuperString url = request.GetAs_SString("url");
    // With no "escape" key the URL is escaped; with no "port" key the port is 80.
    bool escape = request.ContainsKey("escape") ? request.GetAs_Bool("escape", true) : true;
    const long port = request.ContainsKey("port") ? request.GetAs_SInt32("port") : 80;

    SuperString body;
    // "body" and "form_urlencoded" exclude each other: when both are present an alert is raised
    // and the explicit body wins.
    if (request.ContainsKey("body")) {
        body = request.GetAs_SString("body");
        if (request.ContainsKey("form_urlencoded"))
            AssertAlert("!dict.ContainsKey(kURL_form_urlencode)", __FILE__, __LINE__);
    } else if (CFDictionaryRef form = request.GetAs_Dict("form_urlencoded")) {
        // Each field is encoded on its own; the joined body is not escaped
        // again, or its "%" would be.
        body = UrlEncodedStr(form, true);
        // When the caller gave no headers dictionary, an empty one is stored and read back as
        // mutable, so the caller's request ends up holding the form's Content-Type.
        CFMutableDictionaryRef headers = request.GetAs_MutableDict("headers");
        if (!headers) {
            CCFDictionary made;
            request.SetValue("headers", made.Get());
            headers = request.GetAs_MutableDict("headers");
        }
        if (headers) {
            CCFDictionary(headers, true).SetValue("Content-Type", "application/x-www-form-urlencoded");
        }
    }
    // Any body forces POST. i_method is not reset by realloc, so later sends from this object are
    // POST as well.
    if (!body.empty()) i_method = SuperString("POST");
    CFDictionaryRef headers = request.GetAs_Dict("headers");
    // Filled only when empty, so the verbs of an earlier send stay.
    if (i_verb1.empty()) i_verb1 = request.GetAs_SString("verb1");
    if (i_verb2.empty()) i_verb2 = request.GetAs_SString("verb2");
    // Example: query {q: "x&y"}. The base URL is escaped on its own, then "?q=x%26y" is appended,
    // and Send receives escape false.
    if (CFDictionaryRef query = request.GetAs_Dict("urlencode")) {
        // The fields come encoded: the URL before them is escaped on its own,
        // so that theirs are not escaped twice.
        if (escape) {
            EscapeURL(url);
            escape = false;
        }
        url.append(UrlEncodedStr(query, false));
    }
    const bool leftovers = request.ContainsKey("use_leftovers");
    // The ToUTF8 temporaries live until this full expression ends, so both pointers stay valid for
    // the whole call to Send.
    const short err = Send(ToUTF8(url).c_str(), port, headers, body.empty() ? nullptr : ToUTF8(body).c_str(),
                           escape, leftovers);
    if (leftovers) i_use_leftoversB = true;
    return err;
}

short CNetHTTP::SendMessage(const char* url, long port, CFDictionaryRef headers, const char* body, bool escape) {
    return Send(url, port, headers, body, escape, false);
}

short CNetHTTP::Send(const char* url, long port, CFDictionaryRef headers, const char* body, bool escape,
                     bool useLeftovers) {
    realloc();
    // Before the stream can end: its end reads it.
    i_use_leftoversB = useLeftovers;
    i_cur_method = i_method;

    // Off a request thread the request is packed into a dictionary that carries this object's
    // pointer. status is read only after the client object, kept inside the inner braces, has been
    // destroyed.
    if (!CNetHTTPClient::IsMyThread() && CNetHTTPClient::OnePerThread()) {
        CCFDictionary request;
        request.SetValue("this_CNetHTTP", reinterpret_cast<char*>(this));
        request.SetValue("url", FromUTF8(url ? url : ""));
        request.SetValue("port", port);
        if (headers) request.SetValue("headers", static_cast<CFTypeRef>(headers));
        request.SetValue("body", FromUTF8(body ? body : ""));
        request.SetValue("escape", escape);
        if (useLeftovers) request.SetValue("use_leftovers", true);
        short status = 0;
        { CNetHTTPClient client(&status, &request); }
        // A failed hand-over still wakes anyone waiting on this request, with the code.
        if (status) FailSend(status);
        return status;
    }

    // On the request's own thread.
    i_url = FromUTF8(url ? url : "");
    // Removes the task row of any earlier send before this send's row is made.
    DeleteTask();
    // The progress row is named by the URL before it is escaped.
    if (i_verb1.empty()) i_verb1 = i_url;
    if (gApp) i_taskP = gApp->NewTask(i_verb1.ref(), i_verb2.ref());
    if (escape) EscapeURL(i_url);

    std::string scheme;
    std::string host;
    // scheme and host are used only for the log line.
    if (!HTTPReadStream::CheckURL(ToUTF8(i_url), &scheme, &host)) {
        SuperString line;
        line.ssprintf("Bad URL: <<%s>>\n", i_url.utf8_cstr());
        Log(MaskNetSecrets(line), false);
        LogErr("### Error CopyAs_URLRef", kNetErr_BadURL);
        FailSend(kNetErr_BadURL);
        return kNetErr_BadURL;
    }

    HTTPReadStream::Message message;
    message.method = ToUTF8(i_cur_method);
    message.url = ToUTF8(i_url);
    bool fieldsOK = true;
    // A key or value that is neither text nor an integer marks the headers as bad. Returning
    // leaves only that pair, so the remaining pairs are still visited and the send fails
    // afterwards.
    ForEachPair(headers, [&](CFTypeRef key, CFTypeRef value) {
        std::string name;
        std::string text;
        if (!FieldText(key, &name) || !FieldText(value, &text)) {
            fieldsOK = false;
            return;
        }
        // "Connection: close" is set below and wins.
        if (!SameFieldName(name, "Connection")) message.headers.emplace_back(name, text);
    });
    message.headers.emplace_back("Connection", "close");
    if (!fieldsOK) {
        LogErr("### Error create request", kNetErr_NotMade);
        FailSend(kNetErr_NotMade);
        return kNetErr_NotMade;
    }
    if (body) {
        message.hasBody = true;
        message.body = body;
    }

    if (i_loggingB) {
        // Credential header values are masked here by name; password fields in the URL and body
        // are masked by MaskNetSecrets inside LogNet.
        SuperString text;
        text.append_cstr((scheme + "://" + host + " ").c_str());
        std::string serialized = message.method + " " + message.url + " HTTP/1.1\n";
        for (const auto& [name, value] : message.headers)
            serialized += name + ": " + (IsCredentialField(name) ? std::string("********") : value) + "\n";
        serialized += "\n" + message.body;
        text.append(FromUTF8(serialized));
        LogNet(text);
    }

    std::shared_ptr<HTTPReadStream> stream = HTTPReadStream::Create(message);
    if (!stream) {
        LogErr("### Error readstreamref", kNetErr_NotMade);
        FailSend(kNetErr_NotMade);
        return kNetErr_NotMade;
    }
    // The stream is scheduled on this thread's loop, and the timer holds the same loop so that it
    // can stop it.
    std::shared_ptr<HTTPRunLoop> loop = HTTPRunLoop::GetCurrent();

    // Set before the timer starts, so the time-out counts from the moment of sending.
    i_lastEventT = Now();
    auto* timer = new CNet_Timer_StreamTimedOut(this, stream, loop, Pref_GetTimeout_Client());
    const long timerID = timer->call();
    if (!timerID) {
        // No timer (the thread system is going): nothing would ever end the
        // request.
        delete timer;
        FailSend(kExc_Thread);
        return kExc_Thread;
    }
    i_timerID = timerID;

    int err = 0;
    // this is passed as the callback's info, and the static CB_S_ReadStream receives it back.
    if (!stream->SetClient(HTTPReadStream::kEvent_OpenCompleted | HTTPReadStream::kEvent_HasBytesAvailable |
                               HTTPReadStream::kEvent_ErrorOccurred | HTTPReadStream::kEvent_EndEncountered,
                           &CNetHTTP::CB_S_ReadStream, this)) {
        err = kNetErr_BadURL;
    } else {
        stream->Schedule(loop);
        // Reset before Open, so an event that arrives right after opening finds an empty queue and
        // zero counts.
        i_doneB.Set(false);
        i_download_sizeL.Set(0);
        i_que.clear();
        i_bytes_readL.Set(0);
        i_sem.FirstWait();
        if (!stream->Open()) err = kNetErr_BadURL;
    }
    // A stream that failed to take its client or to open is closed and its timer killed without a
    // completion; FailSend then wakes the waiters.
    if (err) {
        stream->Close();
        Kill();
        FailSend(err);
    }
    return short(err);
}

void CNetHTTP::FailSend(int err) {
    // A zero err keeps any error already recorded, but still marks the request done and signals.
    if (err) i_errCode.Set(err);
    i_doneB.Set(true);
    i_sem.signal();
}

SuperString CNetHTTP::UrlEncodedStr(CFDictionaryRef fields, bool isForm) {
    std::string text;
    ForEachPair(fields, [&](CFTypeRef key, CFTypeRef value) {
        // The first pair gets "?" only for a query; every later pair gets "&". Example: {a: "1",
        // b: "x y"} gives "?a=1&b=x%20y" as a query and "a=1&b=x%20y" as a form, in the
        // dictionary's order.
        if (!text.empty())
            text += "&";
        else if (!isForm)
            text += "?";
        std::string name;
        std::string valueText;
        // A key that is neither text nor an integer is written as an empty name. A bad value
        // raises an alert and is still appended, empty.
        FieldText(key, &name);
        if (!FieldText(value, &valueText)) AssertAlert("typeEnum == CFType_STRING", __FILE__, __LINE__);
        text += PercentEncode(name) + "=" + PercentEncode(valueText);
    });
    return FromUTF8(text);
}

CFDictionaryRef CNetHTTP::CopyUrlEncodeStrAsDict(const SuperString& text) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    // Empty text gives an empty dictionary; a failed creation gives null.
    if (!dict || text.empty()) return dict;
    std::string rest = ToUTF8(text);
    if (!rest.empty() && rest[0] == '?') rest.erase(0, 1);
    for (;;) {
        const size_t amp = rest.find('&');
        // When there is no "&", substr takes the rest of the text, so the last piece needs no
        // special case.
        const std::string piece = rest.substr(0, amp);
        const size_t eq = piece.find('=');
        const SuperString key = FromUTF8(piece.substr(0, eq));
        // A piece with no "=" gets an empty value, and an empty piece (as in "a=1&&b=2") gives an
        // empty key.
        const SuperString value = eq == std::string::npos ? SuperString() : DecodeFormValue(piece.substr(eq + 1));
        CFDictionarySetValue(dict, key.ref(), value.ref());
        if (amp == std::string::npos) break;
        rest.erase(0, amp + 1);
    }
    return dict;
}

std::map<SuperString, SuperString> CNetHTTP::CopyUrlEncodeStrAsMap(const SuperString& text) {
    // The releaser frees the +1 dictionary once its strings have been copied into the map.
    ScCFReleaser<CFDictionaryRef> dict(CopyUrlEncodeStrAsDict(text));
    return DictToStringMap(dict.Get());
}
