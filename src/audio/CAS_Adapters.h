#pragma once
// Stream adapters: each is a class template deriving from the stream it
// adapts, overriding a few operations and calling the adapted class's own
// for the data it passes on. Nested, they stack into a chain that is still
// one stream object:
//
//   CAS_Adapt_FtoI<CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_File>>>
//
// is a file stream whose reads come out pitch-shifted as 16-bit frames. An
// adapter's constructor takes exactly its base's arguments. Counts are
// records of the data on the side the caller sees (CAS_Units.h). Each
// conversion buffer is used on its converting side only, so by one thread,
// and is sized at open: reading and writing allocate nothing.

#include <algorithm>
#include <utility>
#include <vector>

#include "audio/AudioHooks.h"
#include "audio/CAS_PitchTempoVolume.h"
#include "audio/CAS_Progress_MainThread.h"
#include "audio/CAS_SampleConvert.h"
#include "audio/CSpooler.h"

class CSong;

// Posts the stream's progress to the main thread while it is written: at
// most every 0.1 s (only while its song, if it has one, is the one playing),
// and once more, always, when the write side closes.
template <class Base>
class CAS_Adapt_Progress : public Base {
public:
    template <class... Args>
    explicit CAS_Adapt_Progress(Args&&... args)
        : Base(std::forward<Args>(args)...), i_lastReportTime(CAS_Progress_MainThread::Now()) {
        this->TrackLabel(" -> Adapter: Progress");
    }

    int write(CAS_StereoRecI* records, unsigned long count) override {
        const int status = Base::write(records, count);
        if (i_songP && i_songP != CurrentSong()) return status;
        const double now = CAS_Progress_MainThread::Now();
        if (now - i_lastReportTime <= 0.1) return status;
        Report(false);
        i_lastReportTime = now;
        return status;
    }

    int close(bool writeB) override {
        if (this->HandOffClose(writeB)) return 0;
        if (writeB) Report(true);
        return Base::close(writeB);
    }

    double i_lastReportTime;
    // Show the progress in the application's bar rather than the LCD.
    bool i_appProgressB = false;
    SuperString i_text;
    // Not owned; null reports whatever plays.
    CSong* i_songP = nullptr;

private:
    static CSong* CurrentSong() {
        const auto current = AudioHooks().currentSong;
        return current ? current() : nullptr;
    }
    void Report(bool done) {
        (new CAS_Progress_MainThread(this->GetProgData(), done, i_appProgressB, i_text))->call(kCMT_Async);
    }
};

// 16-bit frames to float frames, on the write side (the default: what is
// written is stored as float) or the read side; the other side passes data
// and counts through.
template <class Base>
class CAS_Adapt_ItoF : public Base {
public:
    template <class... Args>
    explicit CAS_Adapt_ItoF(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->TrackLabel(" -> Adapter: Integer to Float");
    }

    int open(bool writeB, int* size) override {
        if (writeB == i_convertOnWriteB) {
            i_buf.assign(kSamplesAtATime, CAS_StereoRecF{0.0f, 0.0f});
            // The writer announces integer records; float ones are stored.
            if (writeB && size) *size *= static_cast<int>(kRecordsPerFrameF);
        }
        const int status = Base::open(writeB, size);
        if (!i_convertOnWriteB && !writeB && size) *size *= static_cast<int>(kRecordsPerFrameF);
        return status;
    }

    // Converting, a write of more than one block goes down in blocks.
    int write(CAS_StereoRecI* records, unsigned long count) override {
        if (!i_convertOnWriteB) return Base::write(records, count);
        EnsureBuffer();
        unsigned long done = 0;
        int status = 0;
        do {
            const unsigned long n = std::min<unsigned long>(count - done, kSamplesAtATime);
            ConvertItoF(records + done, i_buf.data(), n);
            status = Base::write(reinterpret_cast<CAS_StereoRecI*>(i_buf.data()), n * kRecordsPerFrameF);
            done += n;
        } while (!status && done < count);
        return status;
    }

    int read(CAS_StereoRecI* records, int* ioCount) override {
        if (i_convertOnWriteB) return Base::read(records, ioCount);
        EnsureBuffer();
        const int asked = std::min<int>(*ioCount, static_cast<int>(kSamplesAtATime));
        int frames = asked / static_cast<int>(kRecordsPerFrameF);
        auto* stored = reinterpret_cast<CAS_StereoRecI*>(i_buf.data());
        const int status = Base::read(stored, &frames);
        *ioCount = frames >= 0 ? frames * static_cast<int>(kRecordsPerFrameF) : frames;
        if (status) return status;
        ConvertItoF(stored, reinterpret_cast<CAS_StereoRecF*>(records), static_cast<size_t>(frames));
        return 0;
    }

    bool i_convertOnWriteB = true;
    std::vector<CAS_StereoRecF> i_buf;

private:
    void EnsureBuffer() {
        if (i_buf.size() < kSamplesAtATime) i_buf.assign(kSamplesAtATime, CAS_StereoRecF{0.0f, 0.0f});
    }
};

// Float frames to 16-bit frames, on the write side (the default) or the read
// side; every chain that holds one converts on read.
template <class Base>
class CAS_Adapt_FtoI : public Base {
public:
    template <class... Args>
    explicit CAS_Adapt_FtoI(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->TrackLabel(" -> Adapter: Float to Integer");
    }

    int open(bool writeB, int* size) override {
        if (writeB == i_convertOnWriteB) {
            i_buf.assign(i_convertOnWriteB ? kSamplesAtATime : kSamplesAtATime * kRecordsPerFrameF,
                         CAS_StereoRecI{0, 0});
            if (writeB && size) *size /= static_cast<int>(kRecordsPerFrameF);
        }
        const int status = Base::open(writeB, size);
        if (!i_convertOnWriteB && !writeB && size) *size /= static_cast<int>(kRecordsPerFrameF);
        return status;
    }

    // count is in float records; more than one block goes down in blocks.
    int write(CAS_StereoRecI* records, unsigned long count) override {
        if (!i_convertOnWriteB) return Base::write(records, count);
        EnsureBuffer();
        const auto* frames = reinterpret_cast<const CAS_StereoRecF*>(records);
        const unsigned long total = count / kRecordsPerFrameF;
        unsigned long done = 0;
        int status = 0;
        do {
            const unsigned long n = std::min<unsigned long>(total - done, kSamplesAtATime);
            ConvertFtoI(frames + done, i_buf.data(), n);
            status = Base::write(i_buf.data(), n);
            done += n;
        } while (!status && done < total);
        return status;
    }

    // At most one block of integer records a read.
    int read(CAS_StereoRecI* records, int* ioCount) override {
        if (i_convertOnWriteB) return Base::read(records, ioCount);
        EnsureBuffer();
        const int asked = std::min<int>(*ioCount, static_cast<int>(kSamplesAtATime));
        int floatRecords = std::max(asked, 0) * static_cast<int>(kRecordsPerFrameF);
        const int status = Base::read(i_buf.data(), &floatRecords);
        *ioCount = floatRecords >= 0 ? floatRecords / static_cast<int>(kRecordsPerFrameF) : floatRecords;
        if (status) return status;
        ConvertFtoI(reinterpret_cast<const CAS_StereoRecF*>(i_buf.data()), records, static_cast<size_t>(*ioCount));
        return 0;
    }

    std::vector<CAS_StereoRecI> i_buf;
    bool i_convertOnWriteB = true;

private:
    void EnsureBuffer() {
        const size_t wanted = i_convertOnWriteB ? kSamplesAtATime : kSamplesAtATime * kRecordsPerFrameF;
        if (i_buf.size() < wanted) i_buf.assign(wanted, CAS_StereoRecI{0, 0});
    }
};

// Pitch and tempo through SoundTouch, then gain, mute and vocal-channel
// suppression, on the float frames read from beneath; writes pass to the
// layer below. The settings are those of CAS_PitchTempoVolume.
template <class Base>
class CAS_Adapt_PitchTempoVolume : public Base, public CAS_PitchTempoVolume {
public:
    template <class... Args>
    explicit CAS_Adapt_PitchTempoVolume(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->TrackLabel(" -> Adapter: Pitch, Tempo, Volume");
    }

    int open(bool writeB, int* size) override {
        if (!writeB) PrepareForReading();
        return Base::open(writeB, size);
    }

    // Only a seek to the very start empties SoundTouch and the frame count.
    int set_progress(float position) override {
        if (position == 0.0f) this->EditProgress([](CPW_ProgData& data) { data.set_read_pitch(0); });
        SeekingTo(position);
        return Base::set_progress(position);
    }

    // *ioCount is in float records, in and out.
    int read(CAS_StereoRecI* records, int* ioCount) override {
        uint64_t frames = 0;
        const int status = ProcessRead(records, ioCount, &ReadBelowThis, this, &frames);
        this->EditProgress([frames](CPW_ProgData& data) { data.inc_read_pitch(frames); });
        return status;
    }

private:
    static int ReadBelowThis(void* context, CAS_StereoRecI* records, int* ioCount) {
        return static_cast<CAS_Adapt_PitchTempoVolume*>(context)->Base::read(records, ioCount);
    }
};
