#pragma once
// Karaoke discs that carry their songs as data files (SuperCDG, NEO+G, Video
// CD). A mounted volume is offered to each kind in turn; the first that
// recognises it makes its list. None reads its discs yet, so every kind
// declines every volume and the volume is looked at as any other disc.

class CDVD {
public:
    virtual ~CDVD() = default;
};

class CSuperCDG : public CDVD {
public:
    // True when the volume was this kind's and its list was made.
    static bool Mount(short) { return false; }
};

class CNeoG : public CDVD {
public:
    static bool Mount(short) { return false; }
};

class CVCD : public CDVD {
public:
    static bool Mount(short) { return false; }
};
