#include "databrowser/CScrollQueue.h"

#include <cmath>

#include "browser/QBrowserWindow.h"
#include "databrowser/CDataBrowser.h"

namespace {

// The single-precision 0.1 of the timer's period.
constexpr double kPeriod = double(0.1f);

// The thread system's teardown deletes the timer with its fork.
CScrollQueue* s_queueP = nullptr;

} // namespace

CScrollQueue::CScrollQueue() : CT_Timer("CScrollQueue", kPeriod) {}

CScrollQueue::~CScrollQueue() {
    if (s_queueP == this) s_queueP = nullptr;
}

CScrollQueue* CScrollQueue::Get() {
    if (!s_queueP) {
        s_queueP = new CScrollQueue;
        s_queueP->call();
    }
    return s_queueP;
}

void CScrollQueue::Push(float delta) {
    if (i_deltas.empty()) SetFireInterval(kPeriod);
    i_deltas.push_back(delta);
}

int CScrollQueue::operator()() {
    while (!i_deltas.empty()) {
        const float delta = i_deltas.back();
        i_deltas.clear();
        // Looked up at each firing: the window and its browsers may have
        // been made anew since the queue was.
        QBrowserWindow* window = QBrowserWindow::Get(true);
        CDataBrowser* tracks = window ? window->GetDataBrowser(kBW_Tracks) : nullptr;
        if (!tracks) break;
        const uint64_t position = tracks->GetScrollPos();
        const SInt32 v = SInt32(UInt32(position >> 32));
        PointS32 next;
        next.h = SInt32(UInt32(position));
        next.v = SInt32(std::trunc(double(v) - 0.5 * double(delta)));
        tracks->SetScrollPos(next);
    }
    SetFireInterval(-1);
    return kTimer_KeepFiringNoAfter;
}
