#pragma once
// The preference store: every setting in one dictionary keyed by English
// phrases that double as their labels, read and written through the typed
// getters and setters of that dictionary. A few values read very often are
// cached beside it, and a few records that are not plain settings (windows,
// columns, the library root) live in members.

#include <atomic>

#include "files/CFileRef.h"
#include "foundation/CCFDictionary.h"
#include "foundation/LogType.h"
#include "foundation/Rect.h"
#include "foundation/SP_IndexType.h"
#include "platform/cf/CoreFoundation.h"
#include "platform/files/FSRef.h"
#include "threads/CMutex.h"

// Key phrases the code names more than once. The stored phrases keep their
// historic spelling.
#define kPref_DiacriticInsensitive "Diacritic Insensitive Searching"
#define kPref_EnableLogging "Enable Logging"
#define kPref_LogThreads "Log Threads"
#define kPref_LogNetworking "Log Networking"
#define kPref_LogMemory "Log Memory"
#define kPref_NumCachedSongs "Number of cached songs"
#define kPref_HalfRingMegs "Half Ring buffer size (in megabytes)"
// The audio ring's half size in megabytes, within its range of 1 to 10.
float ClampHalfRingMegs(float megabytes);
#define kPref_PushMetaDelay "Seconds to wait after edit to push meta"
#define kPref_UserEmail "User email address"
#define kPref_OneClickCreds "One Click Shopping Credentials"
#define kPref_GiftPackCreds "VevodevOvud Gift Pack Credentials"
#define kPref_HQ4X "Use hq4x upscaling (fast computers only)"
#define kPref_FuzzyBlit "Use smooth scaling for final blit"
#define kPref_BrowserFontSize "Browser Font Size"
#define kPref_GlobalSlip "Global Song Sync Slip (300ths)"
#define kPref_MusicLibraryLocation "Music Library Location"
#define kPref_CacheFolderLocation "Cache Folder Location"
#define kPref_SkipSilenceEnd "Skip Silence at End of Song"
#define kPref_WarnedSkipSilenceEnd "already warned about skip silence end"
#define kPref_EnableWebServer "Enable web server"
#define kPref_ServerAdminPassword "Server admin password"

// The remembered windows.
enum PREF_WindType : short {
    kPrefWind_None = -1,
    kPrefWind_Graphics = 0,
    kPrefWind_Browser = 1,
    kPrefWind_Preferences = 2,
    kPrefWind_Rotation = 3,
    kPrefWind_Task = 4,
    kPrefWind_Editor = 5,
    kPrefWind_Inspector = 6,
    kPrefWind_OneClick = 7,
    kPrefWind_GiftPack = 8,
    kPrefWind_Graphics2 = 9,
    kPrefWind_StreamingTime = 10,
    kPrefWind_MusicStorePrefs = 11,
    kPrefWind_LamePrefs = 12,
    kPrefWind_DiscInfoPrefs = 13,
    kPrefWind_SongInfoPrefs = 14,
    kPrefWind_DiscBurn = 15,
    kPrefWind_NUM = 16,
};

// The Tricera store's availability; the store is not part of this system.
enum PrefTriceraType : int {
    kPrefTricera_Unavailable = 0,
};

// What looks for updates.
enum UpdateCheckType : short {
    kUpdateCheck_App = 0,
    kUpdateCheck_Stores = 1,
    kUpdateCheck_Running = 2,
};

// The singers' web server writes its log lines while this is on; it follows
// the "Log Networking" switch. Any thread.
extern std::atomic<bool> s_logServerB;

class CPreferences;

// The settings dictionary: every write passes SetRealValue, which clamps a
// few keys, keeps the store's caches current and marks the store dirty; the
// user's e-mail address is gathered into one place when read.
class CCFPrefDictionary : public CCFDictionary {
public:
    explicit CCFPrefDictionary(CPreferences* owner);
    // Over a given dictionary (retained), or over the owner's own one.
    CCFPrefDictionary(CPreferences* owner, CFMutableDictionaryRef dict);
    ~CCFPrefDictionary() override;
    CCFPrefDictionary(const CCFPrefDictionary&) = delete;
    CCFPrefDictionary& operator=(const CCFPrefDictionary&) = delete;

    using CCFDictionary::GetValue;
    CFTypeRef GetValue(CFStringRef key) const override;
    CFStringRef GetAs_String(CFStringRef key) const override;
    CFStringRef GetAs_String(const char* key) const override { return CCFDictionary::GetAs_String(key); }
    CFStringRef GetAs_String(UInt32 key) const override { return CCFDictionary::GetAs_String(key); }
    void SetRealValue(CFTypeRef key, CFTypeRef value) override;

    // Replaces the held dictionary (retained); null makes an empty one.
    void Adopt(CFMutableDictionaryRef dict);

private:
    CPreferences* i_ownerP;
};

class CPreferences {
public:
    CPreferences();
    virtual ~CPreferences();
    CPreferences(const CPreferences&) = delete;
    CPreferences& operator=(const CPreferences&) = delete;

    // The one live store, or null before it is built and after it is gone.
    static CPreferences* Get();

    // ---- Typed access by key phrase; a missing key gives 0, empty or the
    // default. Strings and numbers are copied out under the store's lock, so
    // workers may read them.
    bool ContainsKey(const char* key) const;
    bool GetAs_Bool(const char* key, bool defaultValue = false) const;
    SInt16 GetAs_SInt16(const char* key, short defaultValue = 0) const;
    SInt32 GetAs_SInt32(const char* key) const;
    float GetAs_Float(const char* key) const;
    double GetAs_Double(const char* key) const;
    SuperString GetAs_String(const char* key) const;
    OSType GetAs_OSType(const char* key) const;
    CFGregorianDate GetAs_GregDate(const char* key) const;
    // Borrowed from the dictionary: main thread only.
    CFDictionaryRef GetAs_Dict(const char* key) const;
    // +1. A copy of a stored dictionary taken under the store's lock, for
    // workers; null when the key holds none.
    CFMutableDictionaryRef CopyAs_Dict(const char* key) const;
    CFArrayRef GetAs_Array(const char* key) const;
    CFDateRef GetAs_Date(const char* key) const;
    CFTypeRef GetValue(const char* key) const;
    void RemoveValue(const char* key);

    void SetValue(const char* key, bool value);
    void SetValue(const char* key, short value);
    void SetValue(const char* key, int value);
    void SetValue(const char* key, unsigned int value);
    void SetValue(const char* key, long value);
    void SetValue(const char* key, float value);
    void SetValue(const char* key, double value);
    void SetValue(const char* key, const char* text);
    void SetValue(const char* key, const SuperString& text);
    void SetValue(const char* key, CFTypeRef value);
    void SetValue(const char* key, const CFGregorianDate& date);
    void SetValue_OSType(const char* key, OSType code);
    // Every write ends here (see CCFPrefDictionary).
    void SetRealValue(CFStringRef key, CFTypeRef value);

    // The dictionary itself, for code that walks or reads it whole (main
    // thread).
    CCFPrefDictionary& Dict() { return i_dict; }
    const CCFPrefDictionary& Dict() const { return i_dict; }

    // ---- Dirty marking. From a worker the mark is posted to the main
    // thread; there it is set, with the library's, only while the
    // application allows dirty marking.
    void SetDirty();
    bool IsDirty() const { return i_dirtyB.load(); }
    void ClearDirty() { i_dirtyB.store(false); }

    // The first error met while constructing; a store with one is never
    // written back.
    int GetLoadErr() const { return i_loadErr; }
    bool PrefsFileWasMissing() const { return i_prefsFileMissingB; }

    // Called once by the song library at the end of start-up.
    void InitializeComplete();

    // ---- Cached values.
    bool GetDiacriticInsensitive() const { return i_diacriticB.load(std::memory_order_relaxed); }
    bool GetFuzzyBlit() const { return i_fuzzyBlitB.load(); }
    void SetFuzzyBlit(bool on);
    bool HighQualUpscale() const { return i_hq4xB.load(); }
    void SetHighQualUpscale(bool on);

    // ---- The one-time warnings: every flag to its default when missing, or
    // all of them (with a message saying so).
    void InitWarnings();
    void ResetWarnings();

    // ---- The logging switches; SetLogging answers 0. The four switches are
    // cached (all off while "Enable Logging" is) and read from any thread.
    int SetLogging(LogType type, bool on);
    bool Logging(LogType type);
    void UpdateLogging();
    // "*** label: <text>" goes to the log while "Log Strings" is on; the
    // setting is read once until it is forgotten.
    static void LogTextDrawing(const char* label, CFStringRef text);
    static void ResetLogTextDrawing();
    static void LogDebugPrefs() {}

    // ---- Update checks. A due check stamps its date (the clock's now) at
    // once. Frequency 0 takes "Update Frequency" (stored 0 never to 4
    // monthly) plus 1; the stores are looked at monthly at least, the running
    // program daily at most. key overrides the application's date key.
    bool IsTimeToCheckForUpdate(UpdateCheckType type, short frequency, const char* key);
    // Whether the given day is later than the date under key (none: always);
    // store keeps the given day then.
    bool DateExpired(const char* key, bool store, short month, short day, short year);
    // Seconds since 2001; tests set their own, null puts the system's back.
    using Clock = double (*)();
    static void SetClock(Clock clock);

    // ---- The date of the last crash report sent, as text.
    SuperString GetReportedCrashDate() const;
    void SetReportedCrashDate(const SuperString& text);

    // ---- Derived values, in their callers' units.
    // Graphics sync slip in 1/300 s; raw is what is stored, else 60 more.
    SInt32 GetGlobalSlip(bool raw = false);
    void SetGlobalSlip(SInt32 slip);
    SInt16 GetBrowserFontSize();
    SInt32 GetExportFPS() const;
    SuperString GetExportTemplateStr(bool sample) const;
    float GetPushDelay() const;
    static float GetVolumeChangeValue();
    void SwitchTimeDisplay();
    SInt16 GetTimeDisplay() const { return i_timeDisplay; }
    bool IsSingersTwirled() const { return i_singersTwirledB; }
    void SetSingersTwirled(bool twirled);
    void Get_SVMF_Org(SP_IndexType* level1, SP_IndexType* level2) const;
    bool ListSingersWithoutSong() const;
    // Whether "act_as_sql_server.txt" lies in the library folder; looked up
    // once per process. Throws the lookup's status.
    static bool ActingAsStoreSqlServer();
    static bool Use_CG_Layers() { return true; }
    static void Inval_Use_CG_Layers() {}
    static bool UseSoundTouch() { return true; }
    static bool RipBinCueSerially() { return false; }
    bool SkipSilenceAtEnd() const;
    static SInt32 GetTriceraAvail() { return kPrefTricera_Unavailable; }
    static void SetTriceraAvail(PrefTriceraType type);

    // ---- Records beside the dictionary.
    struct WindowRec {
        bool i_visibleB;
        Rect i_bounds;
    };
    // A window's record; -1 and out-of-range types are ignored.
    void SetShowing(PREF_WindType window, bool visible);
    WindowRec GetWindowRec(PREF_WindType window) const;
    bool GetRestartNeeded() const { return i_restartNeededB; }
    void SetRestartNeeded(bool on) { i_restartNeededB = on; }
    SInt16 GetSelectedPane() const { return i_selectedPane; }
    void SetSelectedPane(SInt16 pane) { i_selectedPane = pane; }
    bool GetCalcFileSizes() const { return i_calcFileSizesB; }
    void SetCalcFileSizes(bool on) { i_calcFileSizesB = on; }
    // Whether the song files' formats were scanned: kept in the song table's
    // header, not in the preferences file.
    bool GetFileFormatsScanned() const { return i_formatsScannedB; }
    void SetFileFormatsScanned(bool on) { i_formatsScannedB = on; }

    // ---- The preferences file: "Sonvi Preferences.plist" in the program's
    // folder of the user's Preferences folder. Locating it sets the
    // file-was-missing flag when it was not there under its name; an older
    // file ("Sonvi Preferences.xml", or either under the earlier product
    // name) is then renamed, else an empty one is made.
    static SuperString GetPrefsFileName();
    // The program's folder in Preferences, brought over from the earlier
    // product name or made; the shared one is only found or made.
    static int Get_SonviPrefsFolder(FSRef* out);
    static int Get_SonviSharedPrefsFolder(FSRef* out);
    int Get_Pref_XML_Ref(FSRef* out);
    // +1 in *out.
    int Get_Pref_XML_URL(CFURLRef* out);
    // True when the file was read into the dictionary.
    bool LoadPrefs();
    // True when nothing was to be saved or the write succeeded; a failed
    // write leaves the store dirty.
    bool SavePrefs();

    // ---- Column defaults by source type, saved as "Default Columns".
    // A null dictionary stores nothing but marks the store dirty. Answers 0.
    int StoreColumnDefault(int sourceType, CFDictionaryRef columns);
    // +1 in *out: the stored columns, else those of "Default Columns.plist"
    // among the resources; -43 (and null) when neither knows the type.
    int CopyColumnDefault(int sourceType, CFDictionaryRef* out);

    // ---- The library root and the cache folder (LibraryFolders.cpp).
    bool SetLibraryRootRef(const FSRef& folder, bool report);
    int Get_MusicFolder_Pref(FSRef* out, bool cached);
    int SetCacheFolder(const FSRef& folder);
    int GetCacheFolder(FSRef* out, bool resolve);
    void TestCache();

    // Music library root: its path and its reference.
    ustring i_libraryRootPath;
    CFileRef i_libraryRoot;
    // Payment credentials read at start-up, handed on at its end.
    CCFDictionary i_pendingCreds;
    bool i_copyKeyCredsB = true;
    // Raised by the preferences dialog with the new "Enable Music Store TRI".
    bool i_musicStoreChangePendingB = false;
    bool i_musicStoreChangeValueB = false;
    bool i_mailerChosenB = false;
    bool i_useSystemMailB = false;
    SuperString i_crashReportDate;
    SuperString i_cdpediaAlbum;
    SuperString i_cdpediaTrack;
    SInt64 i_fileVersion = 0;
    CCFDictionary i_columnDefaults;

private:
    friend class CCFPrefDictionary;
    // Writes every missing key's default and applies the start-up rules.
    void SetDefaults();
    void SetDefaultsPlayback();
    void SetDefaultsDisplay();
    void SetDefaultsLibrary();
    void SetDefaultsDiscs();
    void SetDefaultsExportAndProducer();
    void SetDefaultsStores();
    void SetDefaultsGeneral();
    void FillCaches();
    // Takes the bounds (and full-screen states) of the application's windows.
    void RefreshWindowRecords();
    // The side effects of a write of key (before the dirty mark).
    void AfterSet(CFStringRef key, CFTypeRef value);

    std::atomic<bool> i_dirtyB{false};
    std::atomic<bool> i_fuzzyBlitB{true};
    SInt32 i_globalSlip = 0x7fff;
    std::atomic<bool> i_diacriticB{true};
    std::atomic<bool> i_hq4xB{false};
    bool i_restartNeededB = false;
    SInt16 i_selectedPane = 300;
    bool i_singersTwirledB = false;
    SInt16 i_browser_font_sizeS = 0;
    bool i_prefsFileMissingB = false;
    bool i_calcFileSizesB = false;
    bool i_formatsScannedB = false;
    WindowRec i_windows[kPrefWind_NUM];
    SInt16 i_timeDisplay = 0;
    int i_loadErr = 0;
    CMutex i_loggingMutex;
    bool i_loggingA[kLogType_NUM] = {};
    // Guards the dictionary against readers on other threads.
    mutable CMutex i_dictMutex;
    CCFPrefDictionary i_dict;
};

// Sets a boolean preference for the scope and puts the earlier value back
// afterwards (false when it was missing), neither write marking the store
// dirty. Main thread only.
class ScSetReset_Pref_Bool {
public:
    ScSetReset_Pref_Bool(const char* key, bool value);
    ~ScSetReset_Pref_Bool();
    ScSetReset_Pref_Bool(const ScSetReset_Pref_Bool&) = delete;
    ScSetReset_Pref_Bool& operator=(const ScSetReset_Pref_Bool&) = delete;

private:
    bool i_savedB;
    SuperString i_key;
};

// The CDDB-protocol and MusicBrainz hosts, now and formerly.
extern const char* const kFreeDBHost;
extern const char* const kFreeDBFormerHost;
extern const char* const kMusicBrainzHost;
extern const char* const kMusicBrainzFormerHost;
