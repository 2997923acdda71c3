#pragma once
// Notices the preference store queues for the user.

// Queues the notice that the MP3 encoder is missing; answers how many were
// queued in this process.
int PostNoMP3Notice();
int CountNoMP3Notices();
