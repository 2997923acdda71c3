#pragma once
// The base of every stream ("spool") of audio or graphics records. A stream
// has a read side and a write side, each opened and closed on its own by a
// worker thread; it latches the first failure so that both sides see it,
// keeps its progress record and activity row, runs each side's completion
// job on the main thread when that side closes, and can be copied into any
// other stream by a spool thread (Spool, Fork_Spool). Concrete streams
// implement the four primitives (cas_write, cas_read, cas_size,
// cas_set_progress); locking, throttling, waiting for data, reference
// counting and completion are done here once.
//
// Counts are in records (CAS_Units.h), or bytes in byte mode.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/AudioStreamRecords.h"
#include "audio/CAS_Units.h"
#include "audio/CMutex_Task.h"
#include "platform/cf/CFBase.h"
#include "threads/CMainThreadProc.h"
#include "threads/CMutex.h"
#include "threads/CPW_ProgData.h"
#include "threads/CSemaphore.h"

class CMutex_ThreadQue;
class CTimerSince;
struct COT_TrackRec;

enum CAS_Type : int32_t {
    CAS_Spooler_NONE = 0,
    CAS_Spooler_CD = 1, // a CAS_File of this kind holds BIN sectors
    CAS_Spooler_DEQUE = 2,
    CAS_Spooler_RING = 3,
    CAS_Spooler_NULL = 4,
    CAS_Spooler_BIN_MUXER = 5,
    CAS_Spooler_FILE_OTHER = 6,
    CAS_Spooler_FILE_AUDIO = 7,
    CAS_Spooler_FILE_VIDEO = 8, // the graphics cache: subcode records
    CAS_Spooler_FILE_CDG = 9,
    CAS_Spooler_QT_VIDEO = 10,
    CAS_Spooler_QT_AUDIO = 11,
    CAS_Spooler_MULTI = 12,
    CAS_Spooler_MP3 = 13,
    CAS_Spooler_ZIP = 14,
    CAS_Spooler_URL = 15,
};

// Which locks a stream uses. Its own lock serves where "own" is written;
// "caller's" is the write lock handed to the constructor.
enum CAS_MutexType : int32_t {
    CAS_Mutex_NONE = 0,             // reads unlocked; writes under the caller's lock, if any
    CAS_Mutex_READ = 1,             // reads under its own; writes under the caller's, if any
    CAS_Mutex_WRITE = 2,            // reads unlocked; writes under its own
    CAS_Mutex_READ_WRITE = 3,       // one own lock for both
    CAS_Mutex_READ_ADOPT_WRITE = 4, // reads under its own; writes under the caller's, adopted
};

enum CAS_ReadWriteType : int32_t {
    CAS_RW_READ = 0,
    CAS_RW_WRITE = 1,
};

// Time bases of GetProgress_Percent: the whole length, or between the
// song's trims. Streams answer only the first.
enum TrimType : int32_t {
    kTrim_NONE = 0,
    kTrim_Trimmed = 1,
};

// Stream statuses beside the file system's.
constexpr int kCAS_EndOfData = -39;
constexpr int kCAS_UserCancel = -128;
constexpr int kCAS_TaskAbort = -27;
constexpr int kCAS_Failed = -1;

// A throttled stream's writer waits while more than this is unread, and is
// woken once a read leaves less than the refill mark: 1,024 and 512 sectors.
constexpr unsigned long kCAS_MaxUnread = 1024ul * kSamplesPerCDSector;
constexpr unsigned long kCAS_RefillBelow = 512ul * kSamplesPerCDSector;

class CSpooler;

// The completion job of one side of a stream, run on the main thread when
// that side closes, with the stream's latched error. Subclasses put the work
// in operator(); a stream owns the jobs installed in it until it runs them.
class CS_MainThread_AbortProc : public CMainThreadProc {
public:
    CS_MainThread_AbortProc() : CMainThreadProc("abort proc") {}

    int i_err = 0;
    bool i_writeB = false;
    CSpooler* i_spoolerP = nullptr;
};

// A completion job's holder, behind its own lock.
class CMutex_Proc {
public:
    CMutex_Proc() = default;
    CMutex_Proc(const CMutex_Proc&) = delete;
    CMutex_Proc& operator=(const CMutex_Proc&) = delete;
    ~CMutex_Proc();

    // Deletes a job held before.
    void Set(CS_MainThread_AbortProc* job);
    // Takes the job out (the holder becomes empty), gives it the error and
    // runs it synchronously on the main thread. Nothing without a job.
    void call(int err);

private:
    CMutex i_mutex;
    CS_MainThread_AbortProc* i_jobP = nullptr;
};

class CSpooler {
public:
    // The data-semaphore flag makes the "spool data" semaphore readers wait
    // on (WaitForData); the throttle flag bounds what a writer may leave
    // unread. The texts (retained) name the stream's activity row.
    CSpooler(CAS_Type type, CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr,
             bool dataSemaphore = false, bool throttle = false, CAS_MutexType mutexType = CAS_Mutex_NONE,
             CMutex* writeMutex = nullptr);
    CSpooler(const CSpooler&) = delete;
    CSpooler& operator=(const CSpooler&) = delete;

    // ---- The primitives of a concrete stream. The base's report the
    // failed check "false" and answer -39.
    virtual int cas_write(CAS_StereoRecI* records, unsigned long count);
    virtual int cas_read(CAS_StereoRecI* records, int* ioCount);
    // Records readable now.
    virtual unsigned long cas_size();
    virtual int cas_set_progress(float position);

    // Born with one reference, the creator's; the last Release deletes.
    virtual void Retain();
    virtual bool Release();

    // The stream's length in records; the base has none (0).
    virtual int GetFileSize(unsigned int* records);
    // Latches an error (0 clears the latch). An error releases every waiting
    // reader and throttled writer for good; 0 returns them to blocking.
    virtual int SetErr(bool writeSide, int err);
    // Main-thread completion of one side; the write side's also marks the
    // end of data for readers. On a worker thread only.
    virtual int Call_Completion(bool writeSide);
    // Records read so far (the play or copy position).
    virtual unsigned long GetProgress();
    virtual double GetProgress_Percent(TrimType trimType);
    // The progress size; the argument is not used.
    virtual unsigned long GetTotalSize(unsigned long unused = 0);
    virtual void SetSource(CSpooler* source);
    virtual CSpooler* GetSpooler() { return this; }
    // Stops the chain at its origin: the first stream latches -128.
    virtual void Stop();
    // A seek to a fraction 0..1 of the stream: by the stream itself when it
    // can seek, else passed to its source.
    virtual int set_progress(float position);
    // Each side's open takes a reference and its close drops it. The writer
    // announces the full size at *ioSize; a reader learns it there.
    virtual int open(bool write, int* ioSize);
    // On a worker: runs the side's completion and drops the reference.
    // Elsewhere it is handed to a "Spool Closer" thread and answers 0.
    virtual int close(bool write);
    virtual int block_write_start(unsigned long count);
    virtual int block_write_end();
    virtual int write(CAS_StereoRecI* records, unsigned long count);
    // Reads at most *ioCount records, setting it to the count read; -39 with
    // nothing unread, and -1 in *ioCount on any error.
    virtual int read(CAS_StereoRecI* records, int* ioCount);
    // Records readable now, under the read lock.
    virtual unsigned long size();
    virtual unsigned long write_size() { return 0; }

    // ---- Non-virtual.
    void UpdateSize(unsigned long size);
    // The full size is known from outside: a read-side open reports it.
    void SetSizeOrigin(unsigned long size);
    // A status that ends a copy of this stream without the spool error
    // alert; before the copy starts.
    void AddQuietErr(int err) { i_quietErrs.push_back(err); }
    // The full size is forgotten and taken again at the next read-side open
    // (from the file, for a file stream).
    void ResetSizeOrigin();
    // On a worker thread only.
    bool IsWriting();
    void WaitForWritingComplete();
    void SetCompletionProc(bool writeSide, CS_MainThread_AbortProc* job);
    // Waits until at least `wanted` records are readable; -39 once the
    // writer has closed and fewer remain, the latched error when one comes.
    // Without a data semaphore it answers at once.
    int WaitForData(unsigned long* available, unsigned long wanted);
    void SetParams(CMutex_ThreadQue* queue) { i_queP = queue; }
    // The copy loop, on the spool thread, with this stream as the source:
    // -39 when the source was read to its end, else the failure.
    int Spool(CSpooler* dest);
    // Starts a copy into dest on a "Spooler" thread and returns once data
    // flows (or the copy has ended). 0 for a normal end; a failure not among
    // the quiet ones is shown to the user as "Spooler Error".
    int Fork_Spool(CSpooler* dest, bool cooperative);

    CAS_Type GetType() const { return i_casType; }
    int GetErr() { return i_err.Get(); }
    bool IsSpooling() { return i_spoolingB.Get(); }
    CSpooler* GetSource() { return i_sourceP.Get(); }
    CSpooler* GetDest() { return i_destP.Get(); }
    bool CanSeek() const { return i_canSeekB; }
    void SetCanSeek(bool canSeek) { i_canSeekB = canSeek; }
    bool IsByteMode() const { return i_byteModeB; }
    void SetByteMode(bool byteMode) { i_byteModeB = byteMode; }
    // A copy of the progress record.
    CPW_ProgData GetProgData();
    // The progress record shows everything read (a stream given up).
    void SetReadToSize() {
        EditProgress([](CPW_ProgData& data) { data.set_read(static_cast<unsigned long>(data.size)); });
    }
    // The object-tracker label: the stream's description and its adapters.
    std::string GetTrackLabel();
    // The stream's activity row.
    CMutex_Task& Task() { return i_task; }
    // Held by the copy loop around each pass.
    CMutex& PassMutex() { return i_passMutex; }

protected:
    virtual ~CSpooler();

    // Off a worker thread, hands the close to a "Spool Closer" thread and
    // answers true; every close override begins with it.
    bool HandOffClose(bool write);

    // Appends a description to the tracker label.
    void TrackLabel(const char* description, short position = -1);
    // The progress record under its lock.
    template <class F>
    void EditProgress(F&& edit) {
        std::lock_guard<std::mutex> lock(i_progMutex);
        edit(i_progData);
    }
    // Pushes the progress to the activity row: its status.
    int UpdateTask();
    // Arms the first-write signal again, dropping one left pending, so that
    // a wait returns at the next write. Only while no write can run.
    void RearmFirstWrite() {
        i_firstWriteB.FirstWait();
        i_writeCountS.store(0);
    }
    int WaitFirstWrite(int mode) { return i_firstWriteB.wait(mode); }
    void SignalRefill() { i_refillB.signal(); }
    int WaitRefill() { return i_refillB.wait(kWait_Forever); }
    long long FullSize() const { return i_full_sizeL; }
    void SetFullSize(long long size) { i_full_sizeL = size; }
    bool HasSizeOrigin() const { return i_full_size_originB; }
    CFStringRef TaskName() const { return i_taskName; }
    CFStringRef TaskVerb() const { return i_taskVerb; }
    // Opening for writing: a row in the activity view (through the
    // application) and the progress size the writer announces.
    void NewTaskRow(const int* ioSize);

    CMutex_ThreadQue* i_queP = nullptr;
    std::atomic<bool> i_byteModeB{false};
    const CAS_Type i_casType;
    COT_TrackRec* i_trackRecP = nullptr;
    bool i_canSeekB = false;
    CMutexT<int> i_err{0};
    CMutexT_IncDec<long> i_refCount{0};
    CMutex_Proc i_readProc;
    CMutex_Proc i_writeProc;
    unsigned long i_refillBelowL = 0;
    unsigned long i_maxUnreadL = 0;
    CMutex i_ownMutex;
    const CAS_MutexType i_mutexType;
    // Held by the copy loop around each read-and-write pass; a seek takes it
    // to find the copy between passes.
    CMutex i_passMutex;
    CMutex* i_readMutexP = nullptr;
    CMutex* i_writeMutexP = nullptr;
    // The stream that feeds this one (not a counted reference).
    CMutexT<CSpooler*> i_sourceP{nullptr};

private:
    void RunSpoolWork(CSpooler* dest, bool cooperative);
    int SpoolPasses(CSpooler* dest, bool cooperative);
    void NoteWrite();

    std::mutex i_progMutex;
    CPW_ProgData i_progData;
    std::atomic<int16_t> i_writeCountS{0};
    CSemaphore i_firstWriteB{"i_firstWriteB"};
    CSemaphore i_refillB{"i_refillB"};
    CMutex i_openMutex;
    bool i_writingB = false;
    bool i_full_size_originB = false;
    long long i_full_sizeL = 0;
    CFStringRef i_taskName = nullptr;
    CFStringRef i_taskVerb = nullptr;
    CMutex_Task i_task;
    std::vector<int> i_quietErrs;
    CMutex_bool i_spoolingB{false};
    CSemaphore* i_dataSemP = nullptr;
    // The data semaphore is ignored: the writer has closed, or an error came.
    std::atomic<bool> i_dataEndedB{false};
    CMutexT<CSpooler*> i_destP{nullptr};

    friend class CAS_SpoolWork;
};

// SetErr on one side, then that side's completion.
void CSpooler_SetErrAndComplete(CSpooler* stream, CAS_ReadWriteType type, int err);
// A cooperative copy offers to yield at most every 5 ms (force: at once).
void YieldIfTime(bool force, bool cooperative, CTimerSince& mark);
// The engine's format: 44,100 Hz linear PCM stereo, packed 16-bit signed
// integers or 32-bit floats.
AudioStreamBasicDescription* Get_ASBD_Generic(AudioStreamBasicDescription* asbd, bool integer, bool bigEndian);

// The register of live streams and their labels.
class CObjectTracker;
CObjectTracker& StreamTracker();
