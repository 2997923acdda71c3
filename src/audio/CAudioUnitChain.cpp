/*
 * Runs one song's output chain: it keeps the units, starts and stops the render thread, and holds
 * the loop that thread runs. Start spawns CT_AudioRender only when the last unit is a source still
 * without a generator; the thread then calls render with the sink's device. The loop runs on a 2
 * ms beat until Stop sets the stop request, wakes an idle loop and waits on the render-stopped
 * semaphore. Each pass renders one block through the generator or writes part of it as the sink
 * frees room, then publishes how many bytes are queued. When logging is on, a stream-format table
 * is also logged.
 */
#include "audio/CAudioUnitChain.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "audio/CAudioSink.h"
#include "audio/CAudioUnit.h"
#include "audio/CT_AudioRender.h"
#include "audio/QAudioGenerator.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/LogType.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

bool LoggingOn() {
    // With no application yet, CFGetLogging decides.
    return gApp ? gApp->Logging(kLogType_Enable) : CFGetLogging();
}

void LogCell(int width, const char* text) {
    Logf("|%-*s", width, text);
}

void LogDashes() {
    Log(std::string(114, '-').c_str());
}

// The table's columns, built once.
struct Columns {
    std::vector<int> spaceVec{4, 12, 13, 7, 11, 10, 11, 12, 11, 10};
    std::vector<const char*> strVec{"IO",        "Audio Unit", "Sample Rate", "Format",      "Flags",
                                    "Bytes/Pkt", "Frames/Pkt", "Bytes/Frame", "Chan/Frame", "Bits/Chan"};
};

const Columns& TableColumns() {
    static const Columns s_columns;
    // Each header needs a width; on a mismatch the check is raised and LogTableHeader stops at the
    // shorter list.
    if (s_columns.spaceVec.size() != s_columns.strVec.size())
        AssertAlert("spaceVec.size() == strVec.size()", __FILE__, __LINE__);
    return s_columns;
}

void LogTableHeader() {
    const Columns& columns = TableColumns();
    LogDashes();
    for (size_t i = 0; i < columns.spaceVec.size() && i < columns.strVec.size(); ++i)
        LogCell(columns.spaceVec[i], columns.strVec[i]);
    Log("");
    LogDashes();
}

void AddNanoseconds(timespec* t, long ns) {
    t->tv_nsec += ns;
    // Carries whole seconds. Example: 999,000,000 ns plus 2,000,000 gives 1,001,000,000, which
    // becomes one more second and 1,000,000 ns.
    while (t->tv_nsec >= 1'000'000'000) {
        t->tv_nsec -= 1'000'000'000;
        ++t->tv_sec;
    }
}

// Sleeps until the next 2 ms beat after the last one. A beat the machine was
// too busy to keep counts from now: the loop never runs passes to catch up.
void SleepOneBeat(timespec* beat) {
    constexpr long kBeatNs = 2'000'000;
    AddNanoseconds(beat, kBeatNs);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // When the beat is already past, the next one is set 2 ms from now. Example: last beat 10.000
    // s, woken at 10.007 s; the beat moves to 10.002 s, which is past, so it becomes 10.009 s.
    if (now.tv_sec > beat->tv_sec || (now.tv_sec == beat->tv_sec && now.tv_nsec >= beat->tv_nsec)) {
        *beat = now;
        AddNanoseconds(beat, kBeatNs);
    }
    // An absolute deadline lets a sleep cut short by a signal resume to the same moment, without
    // drift.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, beat, nullptr) == EINTR) {
    }
}

} // namespace

SuperString StreamFormatFlags(uint32_t flags) {
    const bool packed = flags & kAudioFormatFlagIsPacked;
    const bool isFloat = flags & kAudioFormatFlagIsFloat;
    std::string letters;
    letters += flags & kAudioFormatFlagIsNonMixable ? ' ' : 'M';
    letters += flags & kAudioFormatFlagIsNonInterleaved ? ' ' : 'I';
    letters += packed ? ' ' : (flags & kAudioFormatFlagIsAlignedHigh ? 'H' : ' ');
    letters += packed ? 'P' : ' ';
    letters += isFloat ? ' ' : (flags & kAudioFormatFlagIsSignedInteger ? 'S' : 'U');
    letters += flags & kAudioFormatFlagIsBigEndian ? 'B' : 'L';
    letters += isFloat ? 'F' : 'I';
    return SuperString(letters.c_str());
}

void LogStreamFormatRow(const char* io, const SuperString& name, const AudioStreamBasicDescription* asbd) {
    if (!asbd) {
        Log("Can't print a NULL desc!");
        return;
    }
    // Columns 5 to 9 carry the five numbers, matching the header's order.
    const std::vector<int>& width = TableColumns().spaceVec;
    SuperString text;
    LogCell(width[0], io);
    LogCell(width[1], name.utf8_cstr());
    text.ssprintf("%f", asbd->mSampleRate);
    LogCell(width[2], text.utf8_cstr());
    LogCell(width[3], OSTypeToString(asbd->mFormatID).utf8_cstr());
    LogCell(width[4], StreamFormatFlags(asbd->mFormatFlags).utf8_cstr());
    const uint32_t numbers[] = {asbd->mBytesPerPacket, asbd->mFramesPerPacket, asbd->mBytesPerFrame,
                                asbd->mChannelsPerFrame, asbd->mBitsPerChannel};
    for (size_t i = 0; i < 5; ++i) {
        text.ssprintf("%u", numbers[i]);
        LogCell(width[5 + i], text.utf8_cstr());
    }
    Log("");
}

CAudioUnitChain::CAudioUnitChain() = default;

CAudioUnitChain::~CAudioUnitChain() {
    try {
        // Stop may throw during destruction; int and std::exception throws are swallowed so the
        // destructor does not pass them on.
        Stop();
    } catch (int) {
    } catch (const std::exception&) {
    }
    Log("finished playing");
}

void CAudioUnitChain::AddUnit(CAudioUnit* unit) {
    i_units.push_back(unit);
}

CAudioUnit* CAudioUnitChain::GetTimePitch() {
    for (CAudioUnit* unit : i_units)
        if (unit->GetName() == SuperString("AUTimePitch") || unit->GetName() == SuperString("SoundShifter Pitch"))
            return unit;
    return nullptr;
}

bool CAudioUnitChain::InitChain() {
    i_renderStopped.FirstWait();
    // With logging off, nothing is written and nothing can fail.
    if (!LoggingOn()) return true;
    int status = 0;
    {
        // The log mutex keeps the table's rows together, apart from other threads' log lines.
        ScMutex lock(LogMutex());
        try {
            LogTableHeader();
            for (CAudioUnit* unit : i_units) {
                // Input rows are logged only for units without a render callback.
                if (!unit->GetCallback()) LogStreamFormatRow("in ", unit->GetName(), &unit->GetInputASBD());
                LogStreamFormatRow("out", unit->GetName(), &unit->GetOutputASBD());
            }
            LogDashes();
        } catch (...) {
            status = MapCurrentException();
            // A -1 from MapCurrentException is not counted as a failure.
            if (status == -1) status = 0;
        }
    }
    if (!status) return true;
    ReportErr(SSLocalize("There was some error setting up the Audio chain."), status);
    return false;
}

void CAudioUnitChain::Start() {
    CAudioUnit* output = GetOutputUnit();
    // Otherwise no thread starts, i_runningB stays false, and Stop has nothing to wait for.
    if (output && output->HasSource(true)) {
        i_runningB = true;
        i_threadP = new CT_AudioRender(this);
    }
    Log("Play has started");
}

void CAudioUnitChain::Stop() {
    if (i_units.empty()) return;
    // The request is set before Wake, so a loop sleeping in WaitWhileIdle sees it in its
    // predicate. The semaphore is awaited before the thread is joined and deleted.
    if (i_runningB) {
        i_stopRequestB.Set(true);
        Wake();
        i_renderStopped.wait(kWait_Forever);
        // Its last act was the signal.
        if (i_threadP) i_threadP->wait();
        delete i_threadP;
        i_threadP = nullptr;
        i_runningB = false;
        i_stopRequestB.Set(false);
    }
    // A unit whose output was not released may still be in use.
    if (i_units.back()->HasSource(true))
        for (auto it = i_units.rbegin(); it != i_units.rend(); ++it) delete *it;
    i_units.clear();
}

int CAudioUnitChain::PostError(int status) {
    const char* text = nullptr;
    // Any other status, including 0, comes back without an alert.
    switch (status) {
    case kAudioErr_TooManyStreams:
        text = "Your audio driver is not capable of multiple simultaneous audio streams, and the channel has "
               "already been opened by another thread or process.";
        break;
    case kAudioErr_OutputFailed:
        text = "There was a problem initializing audio output, check your audio output device. Are your speakers "
               "plugged in?";
        break;
    case kAudioErr_OutputInit:
        text = "There was a problem initializing audio output, you may want to quit and re-run";
        break;
    default:
        return status;
    }
    PostAlert(SSLocalize(text, "oops").utf8_cstr());
    return status;
}

bool CAudioUnitChain::WaitWhileIdle() {
    // With no idle proc, or a source that is not idle, the caller renders at once.
    if (!i_idleProc || !i_idleProc(i_idleUserDataP)) return false;
    // Paused, a wake would find nothing to do: the loop sleeps until play or
    // stop wakes it. The output meanwhile runs dry, which it takes as a
    // pause.
    std::unique_lock<std::mutex> lock(i_wakeMutex);
    // The predicate is checked under the mutex that Wake also locks. A state change followed by
    // Wake between the check and the wait is therefore not lost, and a stop request also ends the
    // wait.
    i_wakeCv.wait(lock, [this] { return i_stopRequestB.Get() || !i_idleProc(i_idleUserDataP); });
    return true;
}

void CAudioUnitChain::Wake() {
    // Notifying under the lock pairs with the waiter's locked predicate check.
    std::lock_guard<std::mutex> lock(i_wakeMutex);
    i_wakeCv.notify_all();
}

void CAudioUnitChain::render(QIODevice* device) {
    CAudioUnit* unit = GetOutputUnit();
    QAudioGenerator* generator = unit ? unit->GetGenerator() : nullptr;
    CAudioSink* sink = generator ? generator->GetSink() : nullptr;
    // Without a device or a sink there is nothing to write into, so the loop never runs.
    if (!device || !sink) return;
    // One block buffer serves the whole run.
    std::vector<char> block(kRenderBlockBytes);
    // How much of the block is rendered, and how much of it is written.
    qint64 rendered = 0;
    qint64 written = 0;
    // Woken on a steady 2 ms beat; a wake mostly finds nothing to do but
    // look at the stop request, the source and the output's room.
    timespec beat;
    clock_gettime(CLOCK_MONOTONIC, &beat);
    while (!i_stopRequestB.Get()) {
        // A stopped sink is neither fed nor measured; the loop keeps its beat until the stop
        // request.
        if (sink->state() != QAudio::StoppedState) {
            // A new block is rendered only once the previous one is fully written.
            if (written == rendered) {
                if (WaitWhileIdle()) {
                    // After a pause, the beat counts from the moment the pause ended.
                    clock_gettime(CLOCK_MONOTONIC, &beat);
                    continue;
                }
                // A render error (negative) drops its block.
                rendered = std::max<qint64>(generator->read(block.data(), kRenderBlockBytes), 0);
                written = 0;
            }
            const qint64 rest = rendered - written;
            // A write waits for free room of at least the smallest of the block's rest, a quarter
            // block and the sink's whole buffer. Example: rest 39,168 with a 39,168-byte buffer
            // waits for 9,792 free bytes; a rest of 4,000 waits for 4,000. The buffer term matters
            // for a sink whose buffer is smaller than asked.
            if (rest > 0 && sink->bytesFree() >= std::min({rest, qint64(kRenderWriteBytes), sink->bufferSize()})) {
                const qint64 n = device->write(block.data() + written, rest);
                if (n < 0) {
                    // A device that refuses writes would be retried for
                    // ever: the song ends here instead.
                    Logf("QAudioSink: %s\n", "write failed");
                    i_startErr.Set(kAudioErr_OutputFailed);
                    PostError(kAudioErr_OutputFailed);
                    if (i_failProc) i_failProc(i_failUserDataP, kAudioErr_OutputFailed);
                    return;
                }
                // A short write leaves the remainder for the next beat.
                written += n;
            }
            // The unwritten part of the block plus what the sink's buffer holds, clamped at 0.
            // Example: rendered 39,168, written 29,376, buffer 39,168 with 9,792 free gives 9,792
            // + 29,376 = 39,168.
            i_queuedBytes.store(rendered - written + std::max<qint64>(sink->bufferSize() - sink->bytesFree(), 0));
        }
        SleepOneBeat(&beat);
    }
}
