#pragma once
// The MP3 encoder, as far as the preferences need it.

class CLame {
public:
    // Whether the encoder can be used; worked out once.
    static bool IsAvailable();
    // Tests stand in for a missing or present encoder.
    static void SetAvailableForTesting(bool available);
};
