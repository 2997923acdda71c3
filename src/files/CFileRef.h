#pragma once
// CFileRef: the one way the program names a file or a folder. A reference
// holds its identity in up to three forms (file-system reference, alias
// record, POSIX path); a missing form is made from a present one and kept
// until the identity changes. Getters fill these caches, so a reference is
// used by one thread at a time even through const members.

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/CCFData.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class QUrl;

constexpr short kRelativeID_NONE = -1;

// Forms, as bits of the masks of Update and Cleanup.
enum : unsigned short {
    kFileRefType_FSRef = 1,
    kFileRefType_Alias = 2,
    kFileRefType_Path = 4,
};

// Default files and folders (CFileRefMgr). 17 and above are the application's.
enum : long {
    kDefaultFile_Bundle = 0,
    kDefaultFile_BundleFolder = 1,
    kDefaultFile_Resources = 2,
    kDefaultFile_Executable = 3,
    kDefaultFile_ResourceFile = 4,
    kDefaultFile_Applications = 5,
    kDefaultFile_Desktop = 6,
    kDefaultFile_Downloads = 7,
    kDefaultFile_Home = 8,
    kDefaultFile_Preferences = 9,
    kDefaultFile_SonviPrefs = 10,
    kDefaultFile_AppSupport = 11,
    kDefaultFile_Logs = 12,
    kDefaultFile_System = 13,
    kDefaultFile_Trash = 14,
    kDefaultFile_TempItems = 15,
    kDefaultFile_VolumeRoot = 16,
    kDefaultFile_FirstApp = 17,
    kDefaultFile_MusicFolder = 19,
    kDefaultFile_SonviTemp = 22,
    kDefaultFile_CacheFolder = 27,
    kDefaultFile_Count = 29,
};

// An alias record: a shared block of bytes. This program writes only path
// records ("path", relative id, 00 01, four zero bytes, the UTF-8 path);
// anything else is read as a classic Mac alias record.
class CTask;

class ScAlias {
public:
    ScAlias() = default;
    explicit ScAlias(CFDataRef data, bool retain = true) : i_data(data, retain) {}
    ScAlias(const ScAlias&) = default;
    ScAlias& operator=(const ScAlias&) = default;

    // A path record for the object.
    void Set(const FSRef& ref, short relativeID);
    // With a relative id, the path is taken as relative to that music search
    // folder; the result must resolve (its status is thrown).
    void Set(const SuperString& path, short relativeID);
    // Copies raw record bytes; -108 thrown when no block can be made.
    void SetBytes(const void* bytes, size_t length);

    // The path the record carries; 1 thrown for an empty record.
    SuperString GetPath(bool = false) const;
    SuperString GetName() const;
    // -43 thrown for a record that names no path.
    FSRef Resolve() const;

    bool IsNewType() const { return true; }
    // Relative ids are written, never acted on when read.
    short GetRelativeID() const { return kRelativeID_NONE; }
    void ClearRelative() {}

    CFDataRef data() const { return i_data.Get(); }
    bool empty() const { return i_data.GetLength() == 0; }

private:
    CCFData i_data;
};

// Rewrites a stored path before it is used; the song library's one subclass
// moves libraries to where their files now are.
struct CPlistFormat;

class CFSPathModder {
public:
    virtual ~CFSPathModder() = default;
    // Answers 0 when it changed or accepted the path.
    virtual int operator()(const ustring& path, FSRef* fileRefP) = 0;

    FSRef i_fileRef;
    bool i_changedB = false;
};

class CFileRef {
public:
    CFileRef();
    explicit CFileRef(const SuperString& path);
    explicit CFileRef(const FSRef& ref);
    CFileRef(const CFileRef& other);
    // A default file or folder by index, on a volume or domain.
    CFileRef(long index, short volume);
    // The default with that index on the other reference's volume.
    CFileRef(long index, const CFileRef& onVolume);
    virtual ~CFileRef();

    // Copies one form of other: its alias, else its file-system reference,
    // else its path. An empty other changes nothing.
    CFileRef& operator=(const CFileRef& other);

    // Back to a freshly made reference: no forms, no stream, ASCII encoding.
    void zero();
    void SetDefault(long index, short volume);

    // Setting the identity; each drops the forms that no longer match.
    // SetRef throws when the reference no longer names an object.
    void SetRef(const FSRef& ref);
    void SetAlias(const ScAlias& alias);
    void SetPath(const SuperString& path);
    void SetUrl(CFURLRef url);
    void SetUrl(const SuperString& url);
    // Keeps only an alias carrying the relative-folder id.
    void SetRelative(short relativeID);

    // Getting a form; an empty reference throws 1.
    const FSRef* refP() const;
    // +1: the alias record's bytes, made anew from the best form held.
    CFDataRef alias(short relativeID = kRelativeID_NONE) const;
    SuperString path(CFSPathModder* modder, bool pathOnly) const;
    SuperString path(bool = false) const { return path(nullptr, false); }
    void ensure_path_only() const;
    void ConverToPath();
    // Drops the forms of the mask; 0 keeps only the best form held.
    void Cleanup(unsigned short mask);
    // Makes the forms of mask from the form from; answers a status.
    int Update(unsigned short from, unsigned short mask) const;

    CFURLRef CopyAs_CFURL() const; // +1
    SuperString GetAs_URLStr() const;
    bool IsRelative() const;
    // A leading "~" (anywhere, with the flag) becomes the home folder.
    void ExpandTilde(bool anywhere);

    bool IsEmpty() const { return !i_fileRefP && !i_aliasP && !i_pathP; }
    bool HasRef() const { return i_fileRefP != nullptr; }
    bool HasAlias() const { return i_aliasP != nullptr; }
    bool HasPath() const { return i_pathP != nullptr; }
    short GetRelativeID() const { return i_relativeID; }
    bool IsAlwaysPath() const { return i_always_pathB; }

    // Names only, compared as the system compares names: references to
    // equally named objects in different folders are equal.
    bool operator==(const CFileRef& other) const;
    bool operator!=(const CFileRef& other) const { return !(*this == other); }
    bool operator<(const CFileRef& other) const;
    // The same object.
    bool operator==(const FSRef& ref) const;

    // Saved form: {"type": 4, "path": ...} or {"type": 2, "alias": data}.
    int GetBestTypeForDict() const;
    CFDictionaryRef CopyAsDict() const; // +1
    void SetFromDict(CFDictionaryRef dict);

    void LogRef(bool direct, bool listFolder, bool force);

    // ---- Navigation and queries ----
    SuperString GetName() const;
    // True without a look-up while a file-system reference is held; a path
    // or alias exists when its parent holds an object of that name.
    bool Exists() const;
    bool IsFolder() const;
    bool IsVisible();
    bool IsBundle() const { return false; }
    // Items of a folder, bytes of a file.
    UInt64 size();
    // A folder holding any item, visible or not, is not empty.
    bool empty();
    double GetModDate();
    short VolRefNum() const;
    // From the last ".", lower-cased, with the dot.
    SuperString GetExtension() const;
    OSType GetExtensionType() const;
    void SetExtensionType(OSType type);
    bool IsWritableFolder();
    static void GetGreatestWritableAncestor(CFileRef& ref);
    void MakeExec() {}
    void MakeWriteable(bool) {}
    void SetFileType(OSType) {}

    // Navigation moves this reference and answers a status; it stays put
    // when a step fails. Names and relative paths may come from outside:
    // "..", "." and absolute components are refused.
    int GetParent(FSRef* parent);
    CFileRef GetParent() const;
    int Ascend(short levels);
    // Without exists a missing folder is created; with it nothing is.
    int GetChildFolder(const SuperString& name, bool* exists = nullptr);
    // '????': no particular file type or creator.
    static constexpr OSType kUnknownType = 0x3F3F3F3Fu;
    int GetChild(const SuperString& name, bool* exists = nullptr, OSType fileType = kUnknownType,
                 OSType creator = kUnknownType);
    // A relative path in POSIX, old ":" or Windows long-path spelling; -43
    // when nothing is found. A link found at the end is followed.
    int Descend(const SuperString& relPath);
    bool DescendIf(SuperString relPath) { return Descend(relPath) == 0; }
    bool GetNeighborFile(const SuperString& suffix, bool create, SuperString baseName = SuperString());

    // A folder that is not empty is left untouched with onlyIfEmpty (-47);
    // after a deletion the reference names nothing.
    int Delete(bool viaTrash, bool onlyIfEmpty);
    static void Delete(const SuperString& path, bool viaTrash, bool onlyIfEmpty);
    // Moves the object to the trash of its volume and follows it there.
    int Trash();

    // ---- File operations ----
    // Failures are thrown as status codes, except by CopyInto and CopyTo.
    // Creates the named file when it is missing and takes its reference.
    void CreateFile();
    // A link in this folder pointing at target, named name (target's name
    // when empty); answers the link. This reference does not change.
    FSRef CreateAliasFile(CFileRef& target, const SuperString& name);
    // An alias file is replaced by its target.
    CFileRef& Resolve();
    // A copy beside the file under a unique name; the reference moves to it.
    void Duplicate();
    // Never replaces an existing object (-48).
    void Rename(const SuperString& newName);
    // Into folder under newName (empty keeps the name).
    void Move(const FSRef& folder, const SuperString& newName);
    // Copies into folder under name (empty: own name); with skip nothing is
    // copied when the name is taken. Answers a status.
    int CopyInto(CFileRef& folder, const SuperString& name, bool skip, CTask* task = nullptr,
                 FSRef* out = nullptr) const;
    // CopyInto, then this reference names the copy.
    CFileRef& CopyIntoRef(CFileRef& folder, const SuperString& name, bool skip, CTask* task = nullptr);
    // Copies to the place target names (its folder, its name). Answers a status.
    int CopyTo(CFileRef& target, CTask* task = nullptr) const;
    // Shows the object in the file manager without blocking the caller.
    void Reveal(bool flag = false);
    // The items of this folder, sorted by name; -1407 thrown for a file.
    std::vector<FSRef> GetAsVec();

    // ---- Reading and writing ----
    // The stream, always binary; -43 when the file cannot be opened. An open
    // stream is kept as it is.
    int fopen(const char* mode);
    int fclose();
    // count bytes, from offset when it is not -1. A read cut short by the end
    // of the file answers -39; got receives the bytes read either way.
    int fread(void* buffer, unsigned long count, long offset = -1, unsigned long* got = nullptr);
    unsigned long fwrite(const void* bytes, unsigned long count);
    int fseek(long offset, short whence);
    long long fgetpos();
    void fprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool IsOpen() const { return i_fileP != nullptr; }
    // Bytes given back by the line reader, read again before the stream's.
    size_t PushBackCount() const { return i_pushBackVec.size(); }
    void ClearPushBack() { i_pushBackVec.clear(); }

    // Text encodings of the line reader; 0x0100 is kept as UTF-16 big-endian.
    void SetEncoding(unsigned int encoding);
    unsigned int GetEncoding() const { return i_encoding; }
    // The next character; none at the end of the file, so every byte value
    // of an 8-bit file is a character. swapLE reads UTF-16 LE low byte first.
    std::optional<UInt16> GetNextChar(bool swapLE);
    // Appends the character's bytes in file order.
    void PushBackChar(std::vector<unsigned char>& bytes, unsigned short ch, bool swapLE) const;
    // The encoding named by a byte-order mark at the current position, which
    // is consumed; without one, fallback, and nothing is consumed.
    unsigned int ReadEncoding(unsigned int fallback);
    // UTF-16 files get their mark (2 answered); 8-bit files none (0), UTF-8
    // none (0x08000100).
    unsigned int WriteEncoding();

    // Empties line, then fills it with the next line's bytes in the file's
    // encoding, without the ending. True only at the end with no line left.
    virtual bool freadline(std::vector<unsigned char>& line);
    // The next line as text; false at the end of the file.
    bool ReadLine(SuperString* line);
    // For callers that compare against "-1": that text at the end of the file
    // (and for a line holding just "-1": use ReadLine).
    SuperString freadline();
    // Empty when the bytes are not valid in the stream's encoding.
    SuperString VecToString(const std::vector<unsigned char>& bytes) const;
    // No line ending is added; a failed write is reported and thrown.
    void fwriteline(const SuperString& text);
    // Lines that begin with prefix (all without one); lastLine receives the
    // last line read as UTF-8. 0 when the file cannot be opened.
    long count_lines(const char* prefix = nullptr, SuperString* lastLine = nullptr);

    // Whole files, errors thrown. Offset 0 the whole file, above 0 skips that
    // many bytes, below 0 the last -offset bytes; an empty file throws -39.
    void Load(std::vector<unsigned char>* out, long offset = 0) const;
    void Load(std::vector<char>* out, long offset = 0) const;
    void Load(CCFData* out) const;
    // Replace the whole content of an existing file.
    void Write(const std::vector<unsigned char>& bytes);
    void Write(const unsigned char* bytes, unsigned long count);
    void Write(CCFData& data);

    // Property-list files (files/CSafeSave.h).
    int WritePList(CFDictionaryRef dict, bool inBackground, const CPlistFormat& format);
    int WritePList(CFDictionaryRef dict, bool inBackground = false);
    int GetAsPList(CFDictionaryRef* out);
    // +1; a missing or empty file gives an empty dictionary, a damaged one
    // throws -43.
    CFDictionaryRef CopyContentsAsDict();

    // ---- Zip, launch and other services (CFileRef_Services.cpp) ----
    // Packs the file into "<name without extension>.zip" in destFolder (null:
    // the file's folder), numbered " 1", " 2"... unless overwrite; the
    // reference then names the archive. Failures are thrown.
    void Zip(CFileRef* destFolder, bool overwrite);
    void UnZip(CFileRef* destFolder);
    // Opens the item with its default application; 26 thrown when none can.
    void Launch();
    // Runs the program with arguments, never through a shell: direct waits
    // for its end and answers its exit status; otherwise it is started (a
    // document without arguments is opened) and 0 answered. The process id is
    // written when there is one. The text form splits args like a command
    // line, quotes included, but nothing in it is expanded or run.
    int LaunchApp(const SuperString& args, int* pid, bool direct);
    int LaunchApp(const std::vector<SuperString>& args, int* pid, bool direct);
    // SIGTERM for a process id above 0; 0 for 0; -50 for a group or "all".
    static int KillApp(int pid);
    // Whether the item lies below a default folder, by whole path components.
    bool IsInFolder(long defaultIndex);
    bool IsInTrash();
    // Queues (or at start-up shows, then ends the program) the question about
    // a volume the program cannot write: NTFS mounted read-only. 1 when it
    // was raised.
    int WarnIfNeedsReformat(bool atStartup);
    // On a folder: makes name unique among its items; whether it changed.
    bool UniqifyName(SuperString& name);
    // A new file (or folder) of that name in a new time-named folder of the
    // program's temporary folder of the volume.
    static CFileRef CreateTemp(bool folder, const SuperString& name, short vRefNum);
    // The path of a local-file URL; the other forms are dropped.
    void SetQUrl(const QUrl& url);
    QUrl GetAs_QUrl() const;

protected:
    int UpdateFromRef(unsigned short mask) const;
    int UpdateFromAlias(unsigned short mask) const;
    int UpdateFromPath(unsigned short mask) const;
    void DropRef() const;
    void DropAlias() const;
    void DropPath() const;

    mutable short i_relativeID = kRelativeID_NONE;
    mutable std::unique_ptr<FSRef> i_fileRefP;
    mutable std::unique_ptr<ScAlias> i_aliasP;
    mutable std::unique_ptr<SuperString> i_pathP;
    bool i_always_pathB = false;
    FILE* i_fileP = nullptr;
    std::vector<unsigned char> i_pushBackVec;
    UInt32 i_encoding = 0x0600;
};

// +1: {"array": [one dictionary per reference]}.
CFDictionaryRef CFileRefVec_CopyAsDict(std::vector<CFileRef>& refs);
// Without "array" the vector is left as it is.
void CFileRefVec_SetFromDict(CFDictionaryRef dict, std::vector<CFileRef>* refs);

// Music search folders are numbered music folders; 0 is the music folder of
// the preferences. The preference store installs its table of them at
// start-up; without one, 0 is the music folder and other numbers name none
// (an empty reference).
using SearchPathFinder = CFileRef (*)(short pathID);
// Null restores the default; answers the previous finder.
SearchPathFinder SetSearchPathFinder(SearchPathFinder finder);
CFileRef FSrGetSearchPath(short pathID);
