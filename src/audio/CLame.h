#pragma once
// The MP3 encoder, as far as the preferences need it.

class CLame {
public:
    // Whether the encoder can be used: whether it is linked into the program.
    static bool IsAvailable();
    // Tests stand in for a missing or present encoder, and clear the stand-in
    // to get the linked answer back.
    static void SetAvailableForTesting(bool available);
    static void ClearAvailableForTesting();
};
