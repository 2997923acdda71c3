#pragma once
// The subcode side of a BIN sector: takes each write of subcode, de-
// interleaves and corrects it through a CSubChannels queue, drops colour-
// table loads that repeat the last one, and stores what is left as 24-byte
// CD+G packets (6 records each).
//
// In mode 2 (raw subcode) every write is one sector's 24 records and the
// queue keeps 7 packets back; they are stored when the write side closes.
// In modes 0 and 1 each packet is checked on its own and stored at once.
//
// All on the thread that writes the chain.

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/CSpooler.h"
#include "discs/CSubChannels.h"
#include "foundation/AssertAlert.h"
#include "platform/files/FSRef.h"

// Records of one CD+G packet.
constexpr unsigned long kRecordsPerCDGPacket = sizeof(CDG_SubCode) / sizeof(CAS_StereoRecI);

template <class Base>
class CAS_Adapt_SubChannels : public Base {
public:
    template <class... Args>
    explicit CAS_Adapt_SubChannels(Args&&... args) : Base(std::forward<Args>(args)...) {
        std::memset(i_lastLowCLUT, 0xA5, sizeof i_lastLowCLUT);
        std::memset(i_lastHighCLUT, 0xA5, sizeof i_lastHighCLUT);
        this->TrackLabel(" -> Adapter: SubChannels");
    }

    // Mode 2 takes exactly one sector's subcode a write; any other count is
    // refused with -50 and nothing of it is read.
    int write(CAS_StereoRecI* records, unsigned long count) override {
        if (i_subChannels.GetType() == kCSC_Interleaved) {
            if (count != kSamplesPerCDSector_SubChan) {
                AssertAlert("sizeL == kSamplesPerCDSector_SubChan", __FILE__, __LINE__);
                return kFS_Param;
            }
            i_subChannels.push_back4(reinterpret_cast<const CDG_SubCode*>(records));
            while (i_subChannels.size() > 7) {
                if (!i_subChannels.pop_front(&i_packet)) break;
                if (const int err = StorePacket()) return err;
            }
            return 0;
        }
        // Packets are checked in a copy: the caller's records stay as given,
        // and an incomplete last packet is completed with zeros.
        const unsigned long bytes = count * sizeof(CAS_StereoRecI);
        const auto* in = reinterpret_cast<const uint8_t*>(records);
        for (unsigned long at = 0; at < bytes; at += sizeof(CDG_SubCode)) {
            i_packet = CDG_SubCode();
            std::memcpy(&i_packet, in + at, std::min<unsigned long>(sizeof(CDG_SubCode), bytes - at));
            i_subChannels.DetectAndCorrectErrors(&i_packet);
            if (const int err = StorePacket()) return err;
        }
        return 0;
    }

    // In mode 2 two empty sectors push the packets held back into the stream.
    int close(bool writeB) override {
        if (this->HandOffClose(writeB)) return 0;
        int err = 0;
        if (writeB && i_subChannels.GetType() == kCSC_Interleaved) {
            CAS_StereoRecI empty[kSamplesPerCDSector_SubChan] = {};
            err = write(empty, kSamplesPerCDSector_SubChan);
            if (!err) err = write(empty, kSamplesPerCDSector_SubChan);
        }
        const int status = Base::close(writeB);
        return err ? err : status;
    }

    // The queue and corrector; the chain's builder sets its mode.
    CSubChannels i_subChannels;
    CDG_SubCode i_packet;
    uint8_t i_lastLowCLUT[16];
    uint8_t i_lastHighCLUT[16];

private:
    // A load of colours 0-7 or 8-15 equal to the last one kept of its half
    // becomes an empty packet.
    void FilterColorTable() {
        if (i_packet.command != kCDG_Command) return;
        uint8_t* last = nullptr;
        if (i_packet.instruction == kCDG_LoadClutLow)
            last = i_lastLowCLUT;
        else if (i_packet.instruction == kCDG_LoadClutHigh)
            last = i_lastHighCLUT;
        if (!last) return;
        if (std::memcmp(i_packet.data, last, sizeof i_packet.data) == 0)
            i_packet = CDG_SubCode();
        else
            std::memcpy(last, i_packet.data, sizeof i_packet.data);
    }

    int StorePacket() {
        FilterColorTable();
        return Base::write(reinterpret_cast<CAS_StereoRecI*>(&i_packet), kRecordsPerCDGPacket);
    }
};
