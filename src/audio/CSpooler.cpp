/*
 * Streams stereo records between spooler objects: a concrete stream supplies cas_write, cas_read
 * and cas_size, and CSpooler wraps them with locking, progress rows, error latches and completion
 * jobs. A copy (Spool or Fork_Spool) opens the source for reading and the destination for writing,
 * loops WaitForData, read and write until an error or the end of the data, then closes both sides.
 * Objects are reference counted: the constructor holds one reference, each open and each copy adds
 * one, and Release deletes at zero. Writers are throttled through i_refillB and readers wake on
 * i_dataSemP.
 */
#include "audio/CSpooler.h"

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CMutex_ThreadQue.h"
#include "threads/CObjectTracker.h"
#include "threads/CT_Preemptive.h"
#include "threads/CThreads.h"
#include "threads/CTimerSince.h"

namespace {

// Codes a copy ends with that are not shown to the user.
const std::vector<int>& QuietErrs() {
    // Fork_Spool never passes a result from this list to ReportErr; each stream takes its own copy
    // at construction.
    static const std::vector<int> quiet = {kCAS_EndOfData, kThreadInterruptedErr, kCAS_UserCancel, kCAS_Failed,
                                           -2098};
    return quiet;
}

bool AppIsScrubbingOrEditing(bool editingToo) {
    if (!gApp) return false;
    // Editing counts only when the caller asks: set_progress passes false and the copy loop true.
    return gApp->IsScrubbing() || (editingToo && gApp->IsEditing());
}

// A pause between passes that find nothing while the copy must go on.
constexpr double kIdlePassSeconds = 0.01;

} // namespace

CObjectTracker& StreamTracker() {
    // Never destroyed: streams may outlive static destruction.
    static CObjectTracker* tracker = new CObjectTracker;
    return *tracker;
}

// ---------------------------------------------------------------------------
// Completion jobs

CMutex_Proc::~CMutex_Proc() {
    // A job never called is disposed with its holder.
    if (i_jobP) i_jobP->Dispose();
}

void CMutex_Proc::Set(CS_MainThread_AbortProc* job) {
    ScMutex lock(i_mutex);
    // Setting the same job again keeps it; replacing one disposes the old.
    if (i_jobP && i_jobP != job) i_jobP->Dispose();
    i_jobP = job;
}

void CMutex_Proc::call(int err) {
    CS_MainThread_AbortProc* job = nullptr;
    {
        ScMutex lock(i_mutex);
        // Taken out under the lock and run after it is released, so each stored job runs at most
        // once and runs without the lock held.
        job = i_jobP;
        i_jobP = nullptr;
    }
    if (!job) return;
    // The job receives the error code given by Call_Completion.
    job->i_err = err;
    job->call(kCMT_Sync);
}

// ---------------------------------------------------------------------------
// The work objects of the spool threads

// A close asked for off a worker runs here, on a thread of its own.
class CAS_CloseSpool : public CT_Preemptive {
public:
    CAS_CloseSpool(CSpooler* stream, bool write) : i_streamP(stream), i_writeB(write) {}
    // Runs close on the new thread, where HandOffClose sees a preemptive thread and closes in
    // place.
    int operator()(int) override { return i_streamP->close(i_writeB); }

private:
    CSpooler* i_streamP;
    bool i_writeB;
};

// One copy: holds a reference on each stream until it is done.
class CAS_SpoolWork : public CT_Preemptive {
public:
    CAS_SpoolWork(CSpooler* source, CSpooler* dest, bool cooperative)
        : i_sourceP(source), i_destP(dest), i_cooperativeB(cooperative) {}
    // Both references were taken by Fork_Spool and are given back once the copy passes finish;
    // without a source only the destination's is returned.
    int operator()(int) override {
        if (!i_sourceP) {
            Log("### Yikes! Crazy Freak Out Error!");
            if (i_destP) i_destP->Release();
            return kCAS_TaskAbort;
        }
        i_sourceP->RunSpoolWork(i_destP, i_cooperativeB);
        i_sourceP->Release();
        i_destP->Release();
        return 0;
    }

private:
    CSpooler* i_sourceP;
    CSpooler* i_destP;
    bool i_cooperativeB;
};

// ---------------------------------------------------------------------------
// Construction

CSpooler::CSpooler(CAS_Type type, CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                   CAS_MutexType mutexType, CMutex* writeMutex)
    : i_casType(type), i_mutexType(mutexType) {
    // Retained here and released in the destructor.
    if (taskName) i_taskName = static_cast<CFStringRef>(CFRetain(taskName));
    if (taskVerb) i_taskVerb = static_cast<CFStringRef>(CFRetain(taskVerb));
    i_trackRecP = StreamTracker().Track("CSpooler: ");
    // throttle sets the refill threshold and the unread cap that read and write compare against
    // cas_size.
    if (throttle) {
        i_refillBelowL = kCAS_RefillBelow;
        i_maxUnreadL = kCAS_MaxUnread;
    }
    i_firstWriteB.FirstWait();
    i_refillB.FirstWait();
    if (dataSemaphore) {
        i_dataSemP = new CSemaphore("spool data");
        i_dataSemP->FirstWait();
    }
    // The mode decides which sides share the stream's own mutex and which take the mutex passed
    // in.
    switch (mutexType) {
    case CAS_Mutex_NONE:
        i_writeMutexP = writeMutex;
        break;
    case CAS_Mutex_READ:
        i_readMutexP = &i_ownMutex;
        i_writeMutexP = writeMutex;
        break;
    case CAS_Mutex_WRITE:
        i_writeMutexP = &i_ownMutex;
        break;
    case CAS_Mutex_READ_WRITE:
        i_readMutexP = &i_ownMutex;
        i_writeMutexP = &i_ownMutex;
        break;
    // In this mode the passed mutex becomes the stream's: the destructor deletes it.
    case CAS_Mutex_READ_ADOPT_WRITE:
        i_readMutexP = &i_ownMutex;
        i_writeMutexP = writeMutex;
        if (!writeMutex) AssertAlert("writeMutexP", __FILE__, __LINE__);
        break;
    }
    // The creator's reference, given back by a Release of its own.
    Retain();
    i_quietErrs = QuietErrs();
}

CSpooler::~CSpooler() {
    i_firstWriteB.ignore(true);
    i_refillB.ignore(true);
    if (i_dataSemP) {
        i_dataSemP->ignore(true);
        delete i_dataSemP;
    }
    if (i_mutexType == CAS_Mutex_READ_ADOPT_WRITE) delete i_writeMutexP;
    i_sourceP.Set(nullptr);
    StreamTracker().UnTrack(i_trackRecP);
    if (i_taskName) CFRelease(i_taskName);
    if (i_taskVerb) CFRelease(i_taskVerb);
}

void CSpooler::TrackLabel(const char* description, short position) {
    StreamTracker().Track(i_trackRecP, description, position);
}

std::string CSpooler::GetTrackLabel() {
    return i_trackRecP ? i_trackRecP->i_text : std::string();
}

// ---------------------------------------------------------------------------
// Primitives of the concrete streams

int CSpooler::cas_write(CAS_StereoRecI*, unsigned long) {
    // A stream that is written to must override this; the base alerts and ends the data.
    AssertAlert("false", __FILE__, __LINE__);
    return kCAS_EndOfData;
}

int CSpooler::cas_read(CAS_StereoRecI*, int*) {
    AssertAlert("false", __FILE__, __LINE__);
    return kCAS_EndOfData;
}

unsigned long CSpooler::cas_size() {
    // 0 makes read report kCAS_EndOfData without calling cas_read.
    return 0;
}

int CSpooler::cas_set_progress(float) {
    // Streams that cannot seek report the end of the data.
    return kCAS_EndOfData;
}

// ---------------------------------------------------------------------------
// References, errors, completion

void CSpooler::Retain() {
    i_refCount.increment();
}

bool CSpooler::Release() {
    // The object deletes itself on the last reference; true tells the caller it must not touch it
    // again.
    if (i_refCount.decrement() != 0) return false;
    delete this;
    return true;
}

int CSpooler::GetFileSize(unsigned int* records) {
    if (records) *records = 0;
    return 0;
}

int CSpooler::SetErr(bool, int err) {
    // Any non-zero error latches and releases the waits: the data semaphore, the write throttle
    // and WaitForData's end check; 0 turns them back on. The side flag plays no part.
    i_err.Set(err);
    const bool on = err != 0;
    if (i_dataSemP) i_dataSemP->ignore(on);
    i_dataEndedB.store(on);
    i_refillB.ignore(on);
    return 0;
}

int CSpooler::Call_Completion(bool writeSide) {
    if (!IsPreemptiveThread() && !IsCooperativeThread())
        AssertAlert("IsPreemptiveThread() || IsCooperativeThread()", __FILE__, __LINE__);
    ScMutex lock(i_openMutex);
    // A broken open mutex returns its error and no completion job runs.
    if (i_openMutex.IsBroken()) return i_openMutex.GetError();
    if (writeSide) {
        // Closing the write side ends the data for readers, releases anyone waiting for the first
        // write, removes the progress row, then runs the write job with the latched error.
        i_writingB = false;
        if (i_dataSemP) i_dataSemP->ignore(true);
        i_dataEndedB.store(true);
        i_firstWriteB.ignore(true);
        i_task.Remove();
        i_writeProc.call(i_err.Get());
    } else {
        i_readProc.call(i_err.Get());
    }
    return 0;
}

void CSpooler::SetCompletionProc(bool writeSide, CS_MainThread_AbortProc* job) {
    if (job) {
        // The job learns which stream and side it belongs to before it is stored.
        job->i_spoolerP = this;
        job->i_writeB = writeSide;
    }
    (writeSide ? i_writeProc : i_readProc).Set(job);
}

void CSpooler_SetErrAndComplete(CSpooler* stream, CAS_ReadWriteType type, int err) {
    if (!stream) return;
    // Any type other than a read is treated as the write side.
    const bool writeSide = type != CAS_RW_READ;
    stream->SetErr(writeSide, err);
    stream->Call_Completion(writeSide);
}

// ---------------------------------------------------------------------------
// Progress

CPW_ProgData CSpooler::GetProgData() {
    // Copied under its own mutex, so readers on other threads get a consistent snapshot.
    std::lock_guard<std::mutex> lock(i_progMutex);
    return i_progData;
}

int CSpooler::UpdateTask() {
    CPW_ProgData copy = GetProgData();
    // The row's status becomes the caller's: a stop on the row or an abort ends the read or write
    // that asked.
    return i_task.MT_UpdateData_Task(&copy);
}

unsigned long CSpooler::GetProgress() {
    return GetProgData().read;
}

double CSpooler::GetProgress_Percent(TrimType trimType) {
    if (trimType != kTrim_NONE) AssertAlert("trimType == kTrim_NONE", __FILE__, __LINE__);
    const CPW_ProgData data = GetProgData();
    return static_cast<double>(data.read) / static_cast<double>(data.size);
}

unsigned long CSpooler::GetTotalSize(unsigned long) {
    return GetProgData().size;
}

void CSpooler::UpdateSize(unsigned long) {
    GetTotalSize(0);
}

void CSpooler::SetSizeOrigin(unsigned long size) {
    i_full_size_originB = true;
    // The first nonzero origin sticks; with the flag set, open for read takes the full size from
    // its caller. ResetSizeOrigin clears the size but leaves the flag on.
    if (i_full_sizeL == 0) i_full_sizeL = static_cast<long long>(size);
}

void CSpooler::ResetSizeOrigin() {
    i_full_sizeL = 0;
    SetSizeOrigin(0);
}

void CSpooler::NewTaskRow(const int* ioSize) {
    if (gApp) i_task.Set(gApp->NewTask(i_taskName, i_taskVerb));
    // A missing or negative size counts as 0.
    const unsigned long size = ioSize && *ioSize > 0 ? static_cast<unsigned long>(*ioSize) : 0;
    EditProgress([size](CPW_ProgData& data) { data.set_size(size); });
}

// ---------------------------------------------------------------------------
// Chains

void CSpooler::SetSource(CSpooler* source) {
    i_sourceP.Set(source);
}

void CSpooler::Stop() {
    // Under the source link's lock, a stop walks up the chain to the first stream without a
    // source, which latches kCAS_UserCancel.
    ScMutex lock(i_sourceP);
    if (CSpooler* source = i_sourceP.Get())
        source->Stop();
    else
        SetErr(false, kCAS_UserCancel);
}

int CSpooler::set_progress(float position) {
    // A seekable stream moves its own read count to the fraction: 0.5 of 10,000 records sets read
    // to 5,000.
    if (i_canSeekB) {
        if (position > 1.0f) {
            AssertAlert("positionF <= 1.0f", __FILE__, __LINE__);
            position = 1.0f;
        }
        EditProgress([position](CPW_ProgData& data) {
            data.set_read(static_cast<unsigned long>(static_cast<double>(position) * static_cast<double>(data.size)));
        });
        return cas_set_progress(position);
    }
    // Otherwise the seek goes to the source; its end of data is retried every 0.1 s until
    // something else comes back, and while scrubbing it counts as success.
    for (;;) {
        int status = 0;
        {
            ScMutex lock(i_sourceP);
            CSpooler* source = i_sourceP.Get();
            if (!source) return 0;
            status = source->set_progress(position);
            if (status == kCAS_EndOfData && AppIsScrubbingOrEditing(false)) status = 0;
        }
        if (status != kCAS_EndOfData) return status;
        IdleDuration(0.1f, kWait_PostedAndTimers);
    }
}

// ---------------------------------------------------------------------------
// Sides

int CSpooler::open(bool write, int* ioSize) {
    // Each open takes a reference that close gives back.
    Retain();
    {
        ScMutex lock(i_openMutex);
        // The writer sets the full size; a reader gets it back through ioSize, unless a size
        // origin was set, in which case the reader's size replaces it.
        if (write) {
            i_writingB = true;
            i_full_sizeL = ioSize ? *ioSize : 0;
        } else if (i_full_size_originB) {
            i_full_sizeL = ioSize ? *ioSize : 0;
        } else if (ioSize) {
            *ioSize = static_cast<int>(i_full_sizeL);
        }
    }
    if (!write) EditProgress([](CPW_ProgData& data) { data.set_read_pitch(0); });
    int status = UpdateTask();
    // A failing row status wins; otherwise any latched error fails the open.
    if (!status) status = i_err.Get();
    StreamTracker().Log(write ? "Open for write: " : "Open for read: ", i_trackRecP);
    if (status) {
        SuperString label;
        label.ssprintf("### Error opening spooler for %s", write ? "writing" : "reading");
        LogErr(label.utf8_cstr(), status);
    }
    return status;
}

bool CSpooler::HandOffClose(bool write) {
    // Preemptive threads close in place; others hand the close to a new thread, which calls close
    // again there.
    if (IsPreemptiveThread()) return false;
    auto* work = new CAS_CloseSpool(this, write);
    if (work->call("Spool Closer")) return true;
    // No thread system to hand it to: closing here beats leaving it open.
    delete work;
    return false;
}

int CSpooler::close(bool write) {
    // A handed-off close returns 0 at once; its outcome arrives through the completion job.
    if (HandOffClose(write)) return 0;
    StreamTracker().Log(write ? "Close for write: " : "Close for read: ", i_trackRecP);
    int status = Call_Completion(write);
    // Cancels and aborts from completion pass up unlogged; a clean completion returns the latched
    // error.
    if (status == kCAS_UserCancel || status == kCAS_TaskAbort) {
    } else if (status == 0) {
        status = i_err.Get();
    } else {
        SuperString label;
        label.ssprintf("### Error closing spooler for %s", write ? "writing" : "reading");
        LogErr(label.utf8_cstr(), status);
    }
    Release();
    return status;
}

bool CSpooler::IsWriting() {
    // Off the main thread only; WaitForWritingComplete polls it every 0.25 s until the write
    // side's Call_Completion clears the flag.
    if (IsMainThread()) AssertAlert("!IsMainThread()", __FILE__, __LINE__);
    ScMutex lock(i_openMutex);
    return i_writingB;
}

void CSpooler::WaitForWritingComplete() {
    while (IsWriting()) MPDelay(0.25);
}

int CSpooler::block_write_start(unsigned long) {
    return 0;
}

int CSpooler::block_write_end() {
    return 0;
}

// ---------------------------------------------------------------------------
// Data

void CSpooler::NoteWrite() {
    // Counted up to the first write, which signals.
    int16_t count = i_writeCountS.load();
    // The count jumps to 1 from any value of 0 or less, signalling i_firstWriteB then; later
    // writes see 1 and do nothing. A failed exchange reloads count and tries again.
    while (count <= 0) {
        if (i_writeCountS.compare_exchange_weak(count, 1)) {
            i_firstWriteB.signal();
            return;
        }
    }
}

int CSpooler::write(CAS_StereoRecI* records, unsigned long count) {
    int status = 0;
    unsigned long remaining = 0;
    {
        // The record copy, the unread count and the data signal all happen under the write mutex.
        ScMutex lock(i_writeMutexP);
        if (i_writeMutexP && i_writeMutexP->IsBroken()) return i_writeMutexP->GetError();
        status = cas_write(records, count);
        if (!status && i_maxUnreadL) remaining = cas_size();
        // Signalled once the records are in: a reader woken before would
        // find nothing and sleep through this write.
        if (i_dataSemP) i_dataSemP->signal();
    }
    EditProgress([count](CPW_ProgData& data) { data.inc_written(count); });
    if (!status) status = UpdateTask();
    NoteWrite();
    if (status) return status;
    // Throttle: with more than i_maxUnreadL records unread, the writer sleeps until a read drops
    // below i_refillBelowL or an error releases i_refillB.
    if (i_maxUnreadL && remaining > i_maxUnreadL) i_refillB.wait(kWait_Forever);
    // A latched error reaches the writer even when its own write succeeded.
    return i_err.Get();
}

int CSpooler::read(CAS_StereoRecI* records, int* ioCount) {
    // When the attached queue reports an abort, the whole chain is stopped before anything is
    // read.
    if (i_queP && i_queP->get_abort(true)) {
        Stop();
        return i_err.Get();
    }
    int status = 0;
    unsigned long remaining = 0;
    {
        ScMutex lock(i_readMutexP);
        if (i_readMutexP && i_readMutexP->IsBroken()) {
            *ioCount = -1;
            return i_readMutexP->GetError();
        }
        remaining = cas_size();
        const unsigned long asked = *ioCount > 0 ? static_cast<unsigned long>(*ioCount) : 0;
        *ioCount = static_cast<int>(std::min(asked, remaining));
        if (*ioCount == 0) {
            status = kCAS_EndOfData;
        } else {
            status = cas_read(records, ioCount);
            if (!status) remaining -= std::min<unsigned long>(remaining, static_cast<unsigned long>(*ioCount));
        }
    }
    const unsigned long got = *ioCount > 0 ? static_cast<unsigned long>(*ioCount) : 0;
    EditProgress([got](CPW_ProgData& data) { data.inc_read(got); });
    if (!status) status = UpdateTask();
    if (status) {
        *ioCount = -1;
        return status;
    }
    // Falling below the refill level wakes a throttled writer.
    if (remaining < i_refillBelowL) i_refillB.signal();
    return i_err.Get();
}

unsigned long CSpooler::size() {
    ScMutex lock(i_readMutexP);
    if (i_readMutexP && i_readMutexP->IsBroken()) return 0;
    return cas_size();
}

int CSpooler::WaitForData(unsigned long* available, unsigned long wanted) {
    // Without a data semaphore nothing waits: the caller gets the current size.
    if (!i_dataSemP) {
        if (available) *available = size();
        return 0;
    }
    int status = 0;
    bool ended = false;
    unsigned long n = 0;
    for (;;) {
        n = size();
        // The size is checked before the ended flag, so records written before the end are still
        // handed out; only a further pass with too few gives end of data.
        if (n >= wanted) break;
        if (ended) {
            status = kCAS_EndOfData;
            break;
        }
        i_dataSemP->wait(kWait_Forever);
        ended = i_dataEndedB.load();
        if (const int err = i_err.Get()) {
            status = err;
            break;
        }
    }
    if (available) *available = n;
    return status;
}

// ---------------------------------------------------------------------------
// Copying

void YieldIfTime(bool force, bool cooperative, CTimerSince& mark) {
    // Only cooperative copies yield, and then at most every 5 ms unless forced.
    if (!cooperative) return;
    if (!force && mark.Elapsed() <= 0.005) return;
    if (gApp && gApp->i_threads) gApp->i_threads->yield();
    mark.Reset();
}

int CSpooler::Spool(CSpooler* dest) {
    // Called off a worker thread, the copy runs in cooperative passes.
    return SpoolPasses(dest, !IsPreemptiveThread());
}

void CSpooler::RunSpoolWork(CSpooler* dest, bool cooperative) {
    SpoolPasses(dest, cooperative);
}

int CSpooler::SpoolPasses(CSpooler* dest, bool cooperative) {
    CTimerSince mark;
    i_spoolingB.Set(true);
    // The copy's own references on both streams, held for its whole run and released at the end.
    dest->Retain();
    Retain();
    YieldIfTime(true, cooperative, mark);

    int result = 0;
    int size = 0;
    int destErr = 0;
    // A failed source open completes both sides with the error; the destination is never opened.
    if (const int err = open(false, &size)) {
        dest->SetErr(true, err);
        dest->Call_Completion(true);
        SetErr(false, err);
        Call_Completion(false);
        result = err;
    } else if (YieldIfTime(true, cooperative, mark), (destErr = dest->open(true, &size)) != 0) {
        dest->SetErr(true, destErr);
        dest->Call_Completion(true);
        YieldIfTime(true, cooperative, mark);
        close(false);
        result = destErr;
    } else {
        std::vector<CAS_StereoRecI> buffer(kSamplesAtATime, CAS_StereoRecI{0, 0});
        YieldIfTime(true, cooperative, mark);
        // Linking the destination to this source lets a Stop on it reach here; i_destP is the
        // reverse link.
        dest->SetSource(this);
        i_destP.Set(dest);
        // A cooperative copy moves one sector a pass, and offers to yield.
        const int perPass = cooperative ? static_cast<int>(kSamplesPerCDSector) : static_cast<int>(kSamplesAtATime);
        for (;;) {
            int n = perPass;
            YieldIfTime(false, cooperative, mark);
            int status = WaitForData(nullptr, 1);
            if (status) {
                LogErr("### Error Spooler: WaitForData", status);
            } else {
                // The pass mutex spans the read and its matching write, so a pass moves its
                // records as a whole.
                ScMutex pass(i_passMutex);
                status = read(buffer.data(), &n);
                if (status) LogErr("### Error Spooler: read", status);
                if (n >= 1) {
                    if (const int written = dest->write(buffer.data(), static_cast<unsigned long>(n))) {
                        LogErr("### Error Spooler: write", written);
                        status = written;
                    }
                }
            }
            YieldIfTime(false, cooperative, mark);
            // A rip's speed shows on the destination's row.
            if (i_casType == CAS_Spooler_CD) {
                const float speed = GetProgData().speed;
                dest->EditProgress([speed](CPW_ProgData& data) { data.set_speed(speed); });
            }
            // Any non-zero status leaves the loop below, unless it is an end of data the copy
            // chooses to wait out.
            if (!status) continue;
            // A stop latched at the source ends a copy that would otherwise
            // wait at the end of the data for a seek back.
            if (const int latched = i_err.Get(); status == kCAS_EndOfData && latched && latched != kCAS_EndOfData)
                status = latched;
            // ZIP destinations and CD sources finish at the first end of data.
            if (status == kCAS_EndOfData && dest->GetType() != CAS_Spooler_ZIP && i_casType != CAS_Spooler_CD) {
                // The user may seek back while scrubbing or editing.
                if (AppIsScrubbingOrEditing(true)) {
                    dest->i_firstWriteB.signal();
                    MPDelay(kIdlePassSeconds);
                    continue;
                }
                // The ring's reader may still seek back into what is left.
                if (dest->GetType() == CAS_Spooler_RING) {
                    const CPW_ProgData ring = dest->GetProgData();
                    // A ring still holding unread records keeps the copy alive.
                    if (ring.read < ring.size) {
                        MPDelay(kIdlePassSeconds);
                        continue;
                    }
                }
            }
            SetErr(false, status);
            // End of data latches only on the source; other errors also fail the destination's
            // write side.
            if (status != kCAS_EndOfData) dest->SetErr(true, status);
            result = status;
            break;
        }
        // Links are undone before the destination's write side closes, then the source's read
        // side.
        i_destP.Set(nullptr);
        dest->SetSource(nullptr);
        YieldIfTime(true, cooperative, mark);
        dest->close(true);
        YieldIfTime(true, cooperative, mark);
        close(false);
    }

    SetErr(false, result);
    // Wakes Fork_Spool even when the copy failed before any write.
    dest->i_firstWriteB.signal();
    dest->Release();
    i_spoolingB.Set(false);
    // This may delete the stream; only the local result is used after it.
    Release();
    return result;
}

int CSpooler::Fork_Spool(CSpooler* dest, bool cooperative) {
    if (!dest) return kCAS_Failed;
    // Ours, for reading the latches after the copy may have let go of them.
    Retain();
    dest->Retain();
    // The copy's own references; no cooperative forks here, so a cooperative
    // copy runs on a worker in cooperative passes.
    Retain();
    dest->Retain();
    auto* work = new CAS_SpoolWork(this, dest, cooperative);
    work->SetPriority(3);
    int result = 0;
    // A thread that cannot start gives back the copy's two references and latches kExc_Thread on
    // both streams.
    if (!work->call("Spooler")) {
        delete work;
        Release();
        dest->Release();
        i_err.Set(kExc_Thread);
        dest->i_err.Set(kExc_Thread);
        result = kExc_Thread;
    } else if (const int waited = dest->i_firstWriteB.wait(kWait_Forever)) {
        i_err.Set(waited);
        dest->i_err.Set(waited);
        result = waited;
    } else {
        // The source's latch is checked first; the destination's only when the source's is clear.
        result = i_err.Get();
        if (!result) result = dest->i_err.Get();
    }
    // Copied before the last references go, since either release may delete the stream.
    const std::vector<int> quiet = i_quietErrs;
    dest->Release();
    Release();
    if (!result) return 0;
    if (std::find(quiet.begin(), quiet.end(), result) == quiet.end())
        ReportErr(SSLocalize("Spooler Error", "spooler is the thing that streams data from one place to another"),
                  result);
    // A copy that stopped at the end of the data returns 0.
    return result == kCAS_EndOfData ? 0 : result;
}

// ---------------------------------------------------------------------------

AudioStreamBasicDescription* Get_ASBD_Generic(AudioStreamBasicDescription* asbd, bool integer, bool bigEndian) {
    // Null comes back unchanged.
    if (!asbd) return asbd;
    *asbd = AudioStreamBasicDescription();
    // Always interleaved stereo at kFramesPerSecond, one frame a packet: 16-bit signed samples
    // sized as CAS_StereoRecI, or 32-bit floats sized as CAS_StereoRecF.
    asbd->mSampleRate = kFramesPerSecond;
    asbd->mFormatID = kAudioFormatLinearPCM;
    asbd->mFramesPerPacket = 1;
    asbd->mChannelsPerFrame = 2;
    if (integer) {
        asbd->mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        asbd->mBitsPerChannel = 16;
        asbd->mBytesPerFrame = asbd->mBytesPerPacket = sizeof(CAS_StereoRecI);
    } else {
        asbd->mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        asbd->mBitsPerChannel = 32;
        asbd->mBytesPerFrame = asbd->mBytesPerPacket = sizeof(CAS_StereoRecF);
    }
    // The big-endian flag is added to either format.
    if (bigEndian) asbd->mFormatFlags |= kAudioFormatFlagIsBigEndian;
    asbd->mReserved = 0;
    return asbd;
}
