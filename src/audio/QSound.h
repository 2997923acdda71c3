#pragma once
// Plays a sound file to its end, as the short sounds of the application's
// resources are played.

#include <QString>

class QSound {
public:
    // Main thread only: returns when the sound has finished, at once when
    // the file cannot be played. Timers and posted events run meanwhile.
    static void play(const QString& path);
};
