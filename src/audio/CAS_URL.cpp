#include "audio/CAS_URL.h"

#include <climits>

#include "foundation/Log.h"
#include "net/CNetHTTP.h"
#include "platform/files/FSRef.h"

CAS_URL::CAS_URL() : CSpooler(CAS_Spooler_URL, nullptr, nullptr, false, false, CAS_Mutex_NONE, nullptr) {
    TrackLabel("Download");
}

CAS_URL::~CAS_URL() = default;

void CAS_URL::SetParams(CCFDictionary& settings) {
    i_settings = settings;
    i_httpP = reinterpret_cast<CNetHTTP*>(settings.GetAs_Ptr("this_CNetHTTP"));
    settings.SetValue("use_leftovers", true);
}

int CAS_URL::open(bool write, int* ioSize) {
    if (write) return kFS_FileNotFound;
    if (!i_httpP) return kNetErr_NotMade;
    i_httpP->i_ignore_sizeB = i_settings.GetAs_Bool("ignore_size", false);
    int err = i_httpP->SendMessage(i_settings);
    if (!err) err = i_httpP->WaitForStart();
    i_httpP->DeleteTask();
    if (err) return err;
    const long long length = i_httpP->GetDownloadSize();
    const int pad = length % 4 ? int(4 - length % 4) : 0;
    // The request adds these zero bytes at its end, and the file's
    // completion cuts them off again. A request already done (it had no
    // size to wait for) has counted its own, which stand.
    if (!i_httpP->IsDone()) i_httpP->i_leftoversS = SInt16(pad);
    const long long records = (length + pad) / 4;
    int size = records > INT_MAX ? INT_MAX : int(records);
    if (ioSize) *ioSize = size;
    EditProgress([size](CPW_ProgData& data) { data.set_size((unsigned long)size); });
    i_openedB = true;
    return CSpooler::open(false, &size);
}

int CAS_URL::close(bool write) {
    if (HandOffClose(write)) return 0;
    CNetHTTP* http = i_httpP;
    const bool lastRead = !write && i_openedB && i_refCount.Get() == 1;
    // The base's close may drop the last reference, and this object with it.
    const int status = CSpooler::close(write);
    if (lastRead) delete http;
    return status;
}

int CAS_URL::read(CAS_StereoRecI* records, int* ioCount) {
    if (!i_httpP) return kCAS_EndOfData;
    while (size() == 0) {
        if (i_httpP->IsDone()) {
            *ioCount = 0;
            // A download that failed ends the copy with its failure, never as
            // a complete file.
            const int err = i_httpP->GetErr();
            return err ? err : kCAS_EndOfData;
        }
        i_httpP->GetSem().wait(kWait_Forever);
    }
    return CSpooler::read(records, ioCount);
}

int CAS_URL::cas_read(CAS_StereoRecI* records, int* ioCount) {
    const unsigned long count = *ioCount > 0 ? (unsigned long)*ioCount : 0;
    i_httpP->GetQue().pull_front(reinterpret_cast<unsigned char*>(records), count * sizeof(CAS_StereoRecI));
    return 0;
}

unsigned long CAS_URL::cas_size() {
    return i_httpP ? i_httpP->GetQue().size() / sizeof(CAS_StereoRecI) : 0;
}

int CAS_URL::cas_write(CAS_StereoRecI*, unsigned long) {
    return kFS_FileNotFound;
}

int CAS_URL::write(CAS_StereoRecI*, unsigned long) {
    return kFS_FileNotFound;
}

void CAS_URL::Stop() {
    Log("user pressed stop");
    if (i_httpP) i_httpP->abort();
    CSpooler::Stop();
}

CSpooler* CNetHTTP::NewDownloadSpool(CCFDictionary& settings) {
    auto* stream = new CAS_URL;
    settings.SetValue("this_CNetHTTP", reinterpret_cast<char*>(this));
    stream->SetParams(settings);
    stream->SetSizeOrigin(0);
    stream->AddQuietErr(kNetErr_HTTPError);
    return stream;
}
