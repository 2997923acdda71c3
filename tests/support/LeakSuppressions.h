#pragma once

// Included once by each test program's main. GLib, GStreamer, PulseAudio and
// the codecs are built without frame pointers, so what they keep for the
// whole run (type tables, the mainloop's pools, a context per thread) reaches
// the leak check at exit as a stack that ends inside them, with no frame of
// ours to tell it from a leak of ours. The price: a leak of ours made through
// one of these libraries (a GLib string we never free) is left out as well.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libgstbase-1.0.so\n"
           "leak:libpulse.so\n"
           "leak:libpulsecommon\n"
           "leak:libavcodec.so\n"
           "leak:libavformat.so\n"
           "leak:libavutil.so\n"
           "leak:libfontconfig.so\n";
}
