#pragma once
// The messenger: one line of text over the karaoke picture, the top display
// layer (7). The host's messages go through it: the transport's words, the
// next singers, readouts. So far it keeps the last line it was asked to
// print; drawing, the delay, scrolling, fading and looping grow here.

#include "display/CG_Overlay.h"
#include "foundation/SuperString.h"
#include "threads/CMutex.h"

class CMessengerOverlay : public CG_Overlay {
public:
    // Style bits of the layer's own.
    enum : short {
        kStyle_Long = 128,    // stands still "Long messenger duration"
        kStyle_Preview = 256, // a store preview's message
        kStyle_Loop = 512,    // starts again after it faded
    };

    CMessengerOverlay() : CG_Overlay(kOverlay_Messenger) {}

    // Shows a UTF-8 text h CD+G pixels from the left; v -1 places it where
    // the preferences say. size is the font size in CD+G pixels. Any thread.
    void print(short h, short v, const char* text, short size, short style);

    // The key adjust as a scale from flat to sharp with a mark at the shift,
    // -8 to +8 semitones (beyond, at its end).
    void PrintPitch(short semitones);
    // "Tempo: 110%" for the playing song's tempo.
    void PrintTempo();

    // The last line printed.
    struct Line {
        short h = 0;
        short v = 0;
        SuperString text;
        short size = 0;
        short style = 0;
    };
    Line GetLastLine();

private:
    CMutex i_mutex;
    Line i_line;
};
