#pragma once
// Takes BIN sectors apart while they are written: the 588 audio records of
// each sector stay in this stream, the 24 subcode records go to a second
// stream (normally a CAS_Adapt_SubChannels), which this adapter opens,
// marks blocks on, writes and closes from within its own operations.
//
// All on the thread that writes the chain.

#include <utility>

#include "audio/CSpooler.h"
#include "foundation/Log.h"

template <class Base>
class CAS_Adapt_CD_Demux : public Base {
public:
    template <class... Args>
    explicit CAS_Adapt_CD_Demux(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->TrackLabel(" -> Adapter: CD Demux");
    }

    // Writing, the subcode stream takes 24 and this one 588 records of each
    // whole sector of *size (which is left as it was). Reading, only this
    // stream opens: the subcode stream is read through its own handle.
    int open(bool writeB, int* size) override {
        if (!writeB) return Base::open(false, size);
        const int sectors = size ? *size / static_cast<int>(kSamplesPerCDSector) : 0;
        int subSize = sectors * static_cast<int>(kSamplesPerCDSector_SubChan);
        if (const int err = i_subChanP->open(true, &subSize)) return err;
        int audioSize = sectors * static_cast<int>(kSamplesPerCDSector_Audio);
        return Base::open(true, &audioSize);
    }

    // Whole sectors only: anything else is dropped with a warning and
    // reported as success.
    int write(CAS_StereoRecI* records, unsigned long count) override {
        if (const unsigned long left = count % kSamplesPerCDSector) {
            Logf("Warning: BIN file demux has left over records: %ld\n", static_cast<long>(left));
            return 0;
        }
        int err = i_subChanP->block_write_start(count);
        if (!err) {
            const int started = Base::block_write_start(count);
            err = started;
            for (unsigned long at = 0; !err && at < count; at += kSamplesPerCDSector) {
                err =
                    i_subChanP->write(records + at + kSamplesPerCDSector_Audio, kSamplesPerCDSector_SubChan);
                if (!err) err = Base::write(records + at, kSamplesPerCDSector_Audio);
            }
            if (!err) err = i_subChanP->block_write_end();
        }
        const int ended = Base::block_write_end();
        return err ? err : ended;
    }

    int close(bool writeB) override {
        if (this->HandOffClose(writeB)) return 0;
        const int subErr = writeB ? i_subChanP->close(true) : 0;
        const int status = Base::close(writeB);
        return subErr ? subErr : status;
    }

    // A failed write side ends the subcode stream too.
    int SetErr(bool writeB, int err) override {
        const int status = Base::SetErr(writeB, err);
        if (writeB && i_subChanP) i_subChanP->SetErr(true, err);
        return status;
    }

    void SetSource(CSpooler* source) override {
        Base::SetSource(source);
        if (i_subChanP) i_subChanP->SetSource(source);
    }

    // Set by the chain's builder before the first open; not owned.
    CSpooler* i_subChanP = nullptr;
};
