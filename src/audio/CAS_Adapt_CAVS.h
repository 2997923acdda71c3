#pragma once
// A read-only file stream of karaoke graphics that are not plain CD+G
// packets (MCG and NCG files, CD+G files with a CAVS trailer): opening reads
// the whole file and converts it in memory to 24-byte CD+G packets (through
// the converter the formats install, AudioHooks().cavsConvert), and every
// read is a copy of the converted packets. The file is not touched again.
//
// The position and length are the progress record's read and size.

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/AudioHooks.h"
#include "audio/CSpooler.h"
#include "files/CFileRef.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

template <class Base>
class CAS_Adapt_CAVS : public Base {
public:
    template <class... Args>
    explicit CAS_Adapt_CAVS(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->TrackLabel(" -> Adapter: CAVS");
    }

    // Reading only. -1 after an alert when the file converts to nothing.
    int open(bool writeB, int* size) override {
        if (writeB) {
            AssertAlert("!writeB", __FILE__, __LINE__);
            return kCAS_Failed;
        }
        return CallMapped([&] {
            CFileRef file(this->GetFile());
            std::vector<unsigned char> bytes;
            file.Load(&bytes);
            i_packets.clear();
            if (const auto convert = AudioHooks().cavsConvert)
                convert(file.GetExtensionType(), bytes, i_packets);
            if (i_packets.empty()) {
                const SuperString text = SSLocalizeFilled(
                    "The CAVS file \xE2\x80\x9C%s\xE2\x80\x9D could not be played, contact rolf",
                    {file.GetName()});
                PostAlert(text.utf8_cstr());
                return static_cast<int>(kCAS_Failed);
            }
            int records = static_cast<int>(i_packets.size() / sizeof(CAS_StereoRecI));
            this->EditProgress([records](CPW_ProgData& data) {
                data.set_size(static_cast<unsigned long>(records));
                data.set_read(0);
            });
            this->SetSizeOrigin(0);
            if (size) *size = records;
            return CSpooler::open(false, size ? size : &records);
        });
    }

    // A copy from the converted packets; -39, nothing delivered, at the end.
    int read(CAS_StereoRecI* records, int* ioCount) override {
        const CPW_ProgData data = this->GetProgData();
        const uint64_t start = data.read * sizeof(CAS_StereoRecI);
        const uint64_t end = data.size * sizeof(CAS_StereoRecI);
        const uint64_t wanted = static_cast<uint64_t>(std::max(*ioCount, 0)) * sizeof(CAS_StereoRecI);
        const uint64_t available = start + wanted <= end ? wanted : (end > start ? end - start : 0);
        if (available == 0) return kCAS_EndOfData;
        auto* out = reinterpret_cast<uint8_t*>(records);
        std::memcpy(out, i_packets.data() + start, available);
        uint64_t delivered = available;
        if (available < wanted && available % sizeof(CAS_StereoRecI)) {
            delivered =
                (available + sizeof(CAS_StereoRecI) - 1) / sizeof(CAS_StereoRecI) * sizeof(CAS_StereoRecI);
            std::memset(out + available, 0, delivered - available);
            AssertAlert("err == eofErr", __FILE__, __LINE__);
        }
        *ioCount = static_cast<int>(delivered / sizeof(CAS_StereoRecI));
        const auto count = static_cast<unsigned long>(*ioCount);
        this->EditProgress([count](CPW_ProgData& progress) { progress.inc_read(count); });
        return 0;
    }

    // The records not read yet.
    unsigned long size() override {
        const CPW_ProgData data = this->GetProgData();
        return data.size > data.read ? static_cast<unsigned long>(data.size - data.read) : 0;
    }

    int close(bool writeB) override { return CSpooler::close(writeB); }

    // Whole packets, 6 records each, from open to the adapter's end.
    std::vector<unsigned char> i_packets;
};
