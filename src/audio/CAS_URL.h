#pragma once
// The read-only stream of an HTTP download: the request's thread fills the
// request's byte queue, this stream hands the bytes on as 4-byte records and
// ends when the download has finished and the queue is drained. A download
// cut short or refused ends the stream with the request's error.
//
// So far network URLs only: "file:/" and "ram:/" sources, the alternative
// URL, minimum increments and store previews are still to come.

#include "audio/CSpooler.h"
#include "foundation/CCFDictionary.h"

class CNetHTTP;

class CAS_URL : public CSpooler {
public:
    CAS_URL();

    // Keeps the request dictionary (shared), its "this_CNetHTTP", and asks
    // the request to pad its end to whole records ("use_leftovers").
    void SetParams(CCFDictionary& settings);

    // Sends the request and waits for its header; the size in records.
    int open(bool write, int* ioSize) override;
    // The request goes with the last reference of a stream opened to read.
    int close(bool write) override;
    // Waits while the queue is empty and the download runs.
    int read(CAS_StereoRecI* records, int* ioCount) override;
    int cas_read(CAS_StereoRecI* records, int* ioCount) override;
    unsigned long cas_size() override;
    int cas_write(CAS_StereoRecI* records, unsigned long count) override;
    int write(CAS_StereoRecI* records, unsigned long count) override;
    // Aborts the download.
    void Stop() override;

protected:
    ~CAS_URL() override;

private:
    CCFDictionary i_settings;
    CNetHTTP* i_httpP = nullptr;
    bool i_openedB = false;
};
