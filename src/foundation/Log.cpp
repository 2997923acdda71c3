/*
 * Writes the program's log. Every text goes through CCFLog's call operator, which holds the log
 * mutex while it converts the value to text, opens the log file on first use, prefixes lines with
 * the writing thread's index, masks card numbers, passwords and similar secrets, and writes the
 * result to both the file and standard output. Log, Logf, IfLog and the other helpers only build
 * text, after checking CFGetLogging. File-scope flags record whether the file was opened, failed
 * or closed, so opening is tried once and never after a failure or a close. Per-thread flags track
 * line state and mute logging while the file is being opened.
 */
#include "foundation/Log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>

#include "foundation/LogType.h"
#include "foundation/RecoverableName.h"
#include "foundation/Rect.h"
#include "foundation/SS_TimeType.h"
#include "platform/cf/CFDate.h"
#include "threads/CAppState.h"
#include "threads/CMutex.h"
#include "threads/CThreads.h"

// The path held here is released when SetLogPath replaces it.
CFStringRef CCFLog::i_logPathRef = nullptr;

namespace {

std::atomic<bool> s_loggingB{true};
// CFGetLogging reads this only until gApp exists.
std::atomic<bool> s_logDuringStartupB{false};

// Everything below is guarded by the log lock.
FILE* s_logFile = nullptr;
bool s_openFailedB = false;
bool s_closedB = false;
// Whether the output so far ends a line, and whose text it was. A thread
// that writes while another thread's line is still open starts a fresh
// line, so no line of the log ever holds the texts of two threads.
bool s_outputAtLineStartB = true;
std::thread::id s_lastWriter;

// Per thread: whether this thread's last text ended a line.
thread_local bool s_last_crB = true;
thread_local bool s_openingB = false;

// Logs folder of this platform: $XDG_STATE_HOME, else ~/.local/state.
std::string LogsFolderPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only absolute values are taken, so a relative XDG_STATE_HOME falls through to HOME. An empty
    // answer means no log file is opened.
    if (state && state[0] == '/') return state;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state";
    return std::string();
}

std::string ExecutableName() {
    char buf[PATH_MAX];
    // readlink does not end its text with a terminator, so one byte is kept free for it. On
    // failure the name falls back to "sonvi".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "sonvi";
    buf[n] = '\0';
    const char* slash = std::strrchr(buf, '/');
    return slash ? slash + 1 : buf;
}

// The folder with its parents; private, since the log may name the user's files.
bool MakeFolders(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Trace for "/a/b": the first search starts at 1, past the root slash, and gives "/a"; the
        // next search finds no slash and gives the whole path, which ends the loop. An existing
        // folder (EEXIST) is accepted, and the final stat rejects a file that stands in the way.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void OpenLogFile() {
    // Whatever the opening itself logs is dropped. Only for this thread:
    // turning the global switch off would drop other threads' texts too,
    // while they could simply wait for the lock.
    s_openingB = true;
    const SuperString path = GetConsoleFilePath();
    if (!path.empty()) {
        // Opened for appending, readable only by the user, and not inherited by child processes.
        int fd = ::open(path.utf8_cstr(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            s_logFile = fdopen(fd, "ab");
            // If fdopen fails, no FILE owns the descriptor, so it is closed here.
            if (!s_logFile) ::close(fd);
        }
    }
    // The failure is remembered, so later texts go to standard output only rather than retrying.
    if (!s_logFile) s_openFailedB = true;
    s_openingB = false;
}

struct MaskRow {
    const char* key;
    const char* terminator;
};

const MaskRow kMaskRows[] = {
    {"CCNUM=", "&"},
    {"ccnum=", "&"},
    {"cc_number=", "&"},
    {"ccNum/", "/cvv2"},
    {"CardNumber\":\"", "\""},
    {"CardNumber\"}", "}"},
    {"password=", "&submit"},
    {"CVV=", "&"},
    {"DeveloperKey\":\"", "\""},
    {"DeveloperKey\"}", "}"},
    {"Password\"}", "}"},
    {"pass\":\"", "\""},
    {"Password\":\"", "\""},
    {"CVV2\"}", "}"},
    {"CVV2\":\"", "\""},
    {"?giftcode=", "\n"},
    {"GIFTPACK, ", "\n"},
    {"AccountID=", "\n"},
    {"Set-Cookie\":", ";"},
};
// The first five rows of kMaskRows hold card numbers and are masked by CardMask, which keeps the
// last four digits; every other row becomes sixteen x's. Reordering the table changes which rows
// keep those digits.
constexpr size_t kCardRows = 5;

std::string CardMask(const std::string& secret) {
    // A secret of 12 bytes or fewer becomes sixteen x's and shows no digits. A longer one keeps
    // its last four, so "1234567890123456" becomes "xxxxxxxxxxxx3456".
    if (secret.size() <= 12) return std::string(16, 'x');
    std::string lastFour = secret.substr(secret.size() - 4);
    if (secret.size() > 16) {
        // When a longer secret holds this marker followed by exactly 16 characters up to a quote,
        // the last four digits come from those 16 characters instead of from the secret's end.
        static const std::string kMarker = "nts = \"";
        size_t m = secret.find(kMarker);
        if (m != std::string::npos) {
            size_t begin = m + kMarker.size();
            size_t end = secret.find('"', begin);
            if (end != std::string::npos && end - begin == 16) lastFour = secret.substr(end - 4, 4);
        }
    }
    return std::string(12, 'x') + lastFour;
}

// Every occurrence of every key is masked: a secret that appears twice in
// one text must not survive its second appearance.
void ScrubBytes(std::string& text) {
    for (size_t row = 0; row < std::size(kMaskRows); ++row) {
        const std::string key = kMaskRows[row].key;
        const std::string term = kMaskRows[row].terminator;
        size_t from = 0;
        while (from <= text.size()) {
            size_t k = text.find(key, from);
            if (k == std::string::npos) break;
            size_t secretBegin = k + key.size();
            size_t t = text.find(term, secretBegin);
            if (t == std::string::npos) {
                // No end to the secret: drop the key and all after it.
                text.resize(k);
                break;
            }
            const std::string secret = text.substr(secretBegin, t - secretBegin);
            const std::string mask = row < kCardRows ? CardMask(secret) : std::string(16, 'x');
            text.replace(secretBegin, t - secretBegin, mask);
            // The search resumes past the mask and its terminator. Trace: in
            // "CCNUM=1234567890123456&x", bytes 6 to 21 become "xxxxxxxxxxxx3456" and the search
            // goes on from 23.
            from = secretBegin + mask.size() + term.size();
        }
    }
}

void WriteBytes(FILE* out, const std::string& bytes) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
}

// The current time as log time stamps show it.
SuperString NowText() {
    SuperString text;
    text.Set(CFAbsoluteTimeGetCurrent(), kSS_Time_Stamp);
    return text;
}

} // namespace

SuperString& SuperString::ScrubSensitiveInfo() {
    // Masking works on a UTF-8 copy. The string is reset only when masking changed it, so its
    // other forms are kept otherwise.
    std::string bytes(reinterpret_cast<const char*>(utf8().data()), utf8().size());
    const size_t before = bytes.size();
    ScrubBytes(bytes);
    if (bytes.size() != before || std::memcmp(bytes.data(), utf8().data(), before) != 0)
        Set(bytes.c_str(), kCFStringEncodingUTF8);
    return *this;
}

// ---------------------------------------------------------------------------
// The central write

void CCFLog::operator()(CFTypeRef value) const {
    if (!CFGetLogging()) return;
    ScMutex lock(LogMutex());

    SuperString text;
    text.Set_CFType(value);

    // Opened lazily, under the lock, and never again after a failure or after close.
    if (!s_logFile && !s_openFailedB && !s_closedB) OpenLogFile();

    static const SuperString s_percent = GetSpecialChar(kUTF_FullwidthPercent);
    // Every '%' in the text becomes the fullwidth percent sign before it is written.
    text.Replace("%", s_percent, true);

    std::string bytes(reinterpret_cast<const char*>(text.utf8().data()), text.utf8().size());
    bool endsLine;
    if (i_newline) {
        bytes.push_back('\n');
        endsLine = true;
    } else {
        // When no newline is added, the text ends a line only if its last byte is '\n'.
        endsLine = !bytes.empty() && bytes.back() == '\n';
    }

    const std::thread::id self = std::this_thread::get_id();
    std::string out;
    // The thread's open line may have been broken by another thread's text.
    bool prefix = s_last_crB || s_outputAtLineStartB;
    // Trace: thread A writes "abc" with no newline, then thread B writes "def\n". Output is not at
    // a line start and the last writer is A, so B first ends that line and starts its own with its
    // index. When A then writes "ghi\n", output is at a line start again, so A's text also gets a
    // prefixed line of its own.
    if (!s_outputAtLineStartB && s_lastWriter != self) {
        out.push_back('\n');
        prefix = true;
    }
    if (prefix) {
        // As CurThreadIndexStr, without touching the thread's formatting
        // buffer, which a caller may still be reading.
        char index[32];
        // The index is right-aligned in six columns, as "     3: ".
        std::snprintf(index, sizeof index, "%6d: ", CurThreadIndex());
        out += index;
    }
    out += bytes;
    s_last_crB = endsLine;
    s_outputAtLineStartB = endsLine;
    s_lastWriter = self;

    // Masked before any output: standard output is kept by terminals,
    // journals and crash reports just as long as the file.
    ScrubBytes(out);
    if (s_logFile) {
        WriteBytes(s_logFile, out);
        std::fflush(s_logFile);
    }
    // Standard output gets the same masked bytes, even when no file is open.
    WriteBytes(stdout, out);
}

void CCFLog::operator()(CFStringRef label, CFTypeRef value) const {
    // The label and separator are written without a newline, so the value's call decides where the
    // line ends. Each of the three calls takes the lock on its own.
    CCFLog{false}(label);
    CCFLog{false}(CFSTR(": "));
    (*this)(value);
}

void CCFLog::SetLogPath(CFStringRef path) {
    // Converted before the lock is taken, and a null path clears the setting. The old path is
    // released under the lock.
    CFStringRef safe = path ? CFStrCreateRecoverableName(path, kCFRecover_KeepDashAndSlash) : nullptr;
    ScMutex lock(LogMutex());
    if (i_logPathRef) CFRelease(i_logPathRef);
    i_logPathRef = safe;
}

void CCFLog::close() {
    ScMutex lock(LogMutex());
    if (s_logFile) std::fclose(s_logFile);
    s_logFile = nullptr;
    // After close, no text reopens the file, and output goes on to standard output only.
    s_closedB = true;
}

FILE* CCFLog_GetLogFile() {
    return s_logFile;
}

void CCFLog_SetLogFile(FILE* file) {
    s_logFile = file;
}

CMutex* LogMutex() {
    // The log lock is the same mutex that GetSprintfMutex returns.
    return GetSprintfMutex();
}

// ---------------------------------------------------------------------------
// Writing texts

void Log(const char* utf8, bool newline) {
    if (!CFGetLogging()) return;
    SuperString text;
    text.Set(utf8 ? utf8 : "", kCFStringEncodingUTF8);
    CCFLog{newline}(text);
}

void Log(const SuperString& text, bool newline) {
    if (!CFGetLogging()) return;
    CCFLog{newline}(text);
}

void Logf(const char* format, ...) {
    if (!CFGetLogging()) return;
    va_list args;
    va_start(args, format);
    const char* text = mt_vsnprintf(format, args);
    va_end(args);
    // No newline is added, so the format must carry its own '\n'.
    Log(text, false);
}

void IfLog(bool condition, const char* label, const char* text, bool newline) {
    if (!condition || !CFGetLogging()) return;
    SuperString line;
    line.Set(label ? label : "", kCFStringEncodingUTF8);
    // For example, label "Net" and text "up" give "Net: up".
    line.append_cstr(": ");
    SuperString body;
    body.Set(text ? text : "", kCFStringEncodingUTF8);
    line.append(body);
    CCFLog{newline}(line);
}

void IfLog(bool condition, const char* label, const SuperString& text, bool newline) {
    IfLog(condition, label, text.utf8_cstr(), newline);
}

void IfLogf(bool condition, const char* label, const char* format, ...) {
    if (!condition || !CFGetLogging()) return;
    va_list args;
    va_start(args, format);
    const char* text = mt_vsnprintf(format, args);
    va_end(args);
    // The condition is known to be true here and is passed on to IfLog as it is.
    IfLog(condition, label, text, false);
}

SuperString LogPtr_GetStr(const char* label, const void* pointer) {
    SuperString text;
    text.ssprintf("%s: %s", label ? label : "", PtrToString(pointer).utf8_cstr());
    return text;
}

void LogPtr(const char* label, const void* pointer) {
    Logf("%s\n", LogPtr_GetStr(label, pointer).utf8_cstr());
}

void IfLogPtr(bool condition, const char* label, const void* pointer) {
    if (condition) LogPtr(label, pointer);
}

void LogRect(const char* label, const Rect& r) {
    // Width and height are narrowed to SInt16 before printing.
    Logf("** Rect: %s\n\tLeft:   %d\n\tTop:    %d\n\tWidth:  %d\n\tHeight: %d\n", label ? label : "", r.left,
         r.top, static_cast<SInt16>(r.right - r.left), static_cast<SInt16>(r.bottom - r.top));
}

void LogAspect(const char* label, int a, int b) {
    // For example, 1920 and 1080 have gcd 120 and print as "16:9". The gcd of 0 and 0 is 0, so
    // both values are then left as they are.
    const int d = std::gcd(a, b);
    if (d != 0) {
        a /= d;
        b /= d;
    }
    Logf("%s: %d:%d\n", label ? label : "", a, b);
}

void LogDialogInfo(const char* title, const char* a, const char* b, const char* c) {
    if (!CFGetLogging()) return;
    // Alert texts come in the default encoding, not UTF-8.
    const SuperString titleStr(title ? title : "");
    SuperString text("\n------ ");
    text.append(titleStr).append_cstr(" BEGIN:\n");
    text.append(SuperString(a ? a : "")).append_cstr("\n");
    text.append(SuperString(b ? b : "")).append_cstr("\n");
    text.append(SuperString(c ? c : "")).append_cstr("\n------ ");
    text.append(titleStr).append_cstr(" END");
    Log(text, true);
}

const char* YesOrNo(bool yes) {
    return yes ? "Yes" : "No";
}

SuperString YesOrNoStr(const char* label, bool yes) {
    SuperString text;
    text.ssprintf("%s: %s", label ? label : "", YesOrNo(yes));
    return text;
}

void LogYesOrNo(const char* label, bool yes) {
    Logf("%s\n", YesOrNoStr(label, yes).utf8_cstr());
}

SuperString GetIndentString(unsigned long n) {
    return SuperString(std::string(n, '\t').c_str());
}

void IndentLevel(short n) {
    // A negative or zero level logs an empty indent.
    Log(GetIndentString(n > 0 ? static_cast<unsigned long>(n) : 0), false);
}

void CFLogTime() {
    Logf("Date/Time:     %s\n", NowText().utf8_cstr());
}

void CFLogArgs(int argc, const char** argv) {
    for (int i = 0; i < argc; ++i) {
        SuperString text;
        text.ssprintf("arg%d: %s\n", i, argv[i] ? argv[i] : "");
        CCFLog{false}(text);
    }
}

long S_LogCount(CFTypeRef ref, const char* label, bool log) {
    // A null ref counts as 0 and gets no description.
    const long count = ref ? CFGetRetainCount(ref) : 0;
    if (log) {
        SuperString text(label ? label : "");
        text.Enquote(kEnquote_Curly);
        text.append_cstr(": retains: ");
        text.append_long(count);
        if (ref) {
            text.append_cstr(": <");
            text.append(SuperString(CFCopyDescription(ref), false));
            text.append_cstr(">");
        }
        Log(text, true);
    }
    return count;
}

void CFReportUnitTest(const char* name, int err) {
    SuperString text;
    // A zero err counts as a pass; any other value is printed after FAIL.
    if (err == 0)
        text.ssprintf("pass: %s", name ? name : "");
    else
        text.ssprintf("FAIL: (%d) %s", err, name ? name : "");
    Log(text, true);
}

CFStringRef CFStackTraceCreateString() {
    void* frames[256];
    // At most 256 frames are taken.
    const int n = backtrace(frames, static_cast<int>(std::size(frames)));
    char** symbols = backtrace_symbols(frames, n);
    std::string text = "Stack Trace:\n";
    for (int i = 0; i < n; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%2d# ", i);
        text += line;
        // When symbol lookup fails, every frame shows "?".
        text += symbols ? symbols[i] : "?";
        text += '\n';
    }
    // backtrace_symbols returns one malloc'd block, so a single free releases all the names; free
    // does nothing on null.
    std::free(symbols);
    return CFStringCreateWithC(text.c_str(), kCFStringEncodingUTF8);
}

void CFStackTraceLog() {
    CFStringRef trace = CFStackTraceCreateString();
    CCFLog{true}(trace);
    CFRelease(trace);
}

// ---------------------------------------------------------------------------
// Switches

void CFSetLogging(bool on) {
    s_loggingB.store(on);
}

bool CFGetLogging() {
    // Answers false while this thread opens the log file. Once gApp exists, its kLogType_Enable
    // setting decides; before that, the startup switch does.
    if (!s_loggingB.load() || s_openingB) return false;
    if (gApp) return gApp->Logging(kLogType_Enable);
    return s_logDuringStartupB.load();
}

void CFSetLogDuringStartup(bool on) {
    s_logDuringStartupB.store(on);
}

bool CFGetLogDuringStartup() {
    return s_logDuringStartupB.load();
}

// Saves the global switch and turns it off. The destructor restores the saved value, so nested
// suppressors undo in reverse order.
CSuppressLogging::CSuppressLogging() : i_switchP(&s_loggingB), i_saved(s_loggingB.exchange(false)) {}

CSuppressLogging::~CSuppressLogging() {
    i_switchP->store(i_saved);
}

// ---------------------------------------------------------------------------
// Paths

SuperString GetConsoleFilePath() {
    const std::string folder = LogsFolderPath();
    if (folder.empty() || !MakeFolders(folder)) return SuperString();
    // With HOME set to /home/u and no XDG_STATE_HOME, the path is /home/u/.local/state/ followed
    // by the executable's name and ".log".
    const std::string path = folder + "/" + ExecutableName() + ".log";
    SuperString result;
    result.Set(path.c_str(), kCFStringEncodingUTF8);
    return result;
}

void CFLogSetLogPath() {
    // A path that is already set is kept.
    if (CCFLog::i_logPathRef) return;
    const std::string folder = LogsFolderPath();
    SuperString path;
    // The path takes the shape "<folder>/Sonvi Log file <time stamp>.txt", then passes through
    // SetLogPath's conversion.
    path.Set((folder + "/Sonvi Log file").c_str(), kCFStringEncodingUTF8);
    path.append_cstr(" ");
    path.append(NowText());
    path.append_cstr(".txt");
    CCFLog::SetLogPath(path.ref());
}

bool CFDebuggerAttached() {
    // Answers false on every call. CFIsDebug likewise answers false, and CFDebugBreak does
    // nothing.
    return false;
}

bool CFIsDebug() {
    return false;
}

void CFDebugBreak() {}
