/*
 * Runs on the main thread to put the copy's progress on screen: operator() turns the copied
 * CPW_ProgData into a fraction and sends it, with the text, to either the LCD or the application
 * bar through the audio hooks, zeroing the other. Now and SetClock give a replaceable seconds
 * clock.
 */
#include "audio/CAS_Progress_MainThread.h"

#include <atomic>
#include <chrono>

#include "audio/AudioHooks.h"
#include "threads/CAppState.h"

namespace {

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<double (*)()> s_clock{&SteadySeconds};

} // namespace

CAS_Progress_MainThread::CAS_Progress_MainThread(const CPW_ProgData& data, bool done, bool appProgress,
                                                 const SuperString& text)
    : CMainThreadProc("progress"), i_data(data), i_doneB(done), i_appProgressB(appProgress), i_text(text) {}

void CAS_Progress_MainThread::operator()() {
    const CAudioHooks& hooks = AudioHooks();
    if (!gApp || !hooks.setLCD || !hooks.setAppProgress) return;
    if (i_doneB) {
        hooks.setLCD(SuperString(), -1.0f);
        hooks.setAppProgress(0.0f);
        return;
    }
    // With written 50 of size 200 the fraction is 0.25; a size of 0 sends the written count
    // itself.
    const float fraction = i_data.size ? static_cast<float>(i_data.written) / static_cast<float>(i_data.size)
                                       : static_cast<float>(i_data.written);
    if (i_appProgressB) {
        hooks.setLCD(i_text, -1.0f);
        hooks.setAppProgress(fraction);
    } else {
        hooks.setLCD(i_text, fraction);
        hooks.setAppProgress(0.0f);
    }
}

double CAS_Progress_MainThread::Now() {
    return s_clock.load()();
}

void CAS_Progress_MainThread::SetClock(double (*clock)()) {
    s_clock.store(clock ? clock : &SteadySeconds);
}
