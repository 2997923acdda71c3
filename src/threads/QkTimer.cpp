#include "threads/QkTimer.h"

#include <QTimer>

#include <climits>

#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "threads/Alerts.h"
#include "threads/CT_Timer.h"
#include "threads/CThreads.h"

namespace {

// The milliseconds of an interval in seconds, truncated; INT_MIN for an
// interval that no timer can take.
int IntervalMs(double seconds) {
    double ms = seconds * 1000.0;
    if (ms >= double(INT_MAX)) return INT_MAX;
    if (ms <= double(INT_MIN) || ms != ms) return INT_MIN;
    return int(ms);
}

} // namespace

QkTimer::QkTimer(APP_ForkInfo* forkInfo)
    : i_timerP(new QTimer(this)), i_forkInfoP(forkInfo),
      i_timerDataP(forkInfo ? static_cast<APP_TimerForkData*>(forkInfo->i_dataP) : nullptr),
      i_forkId(forkInfo ? forkInfo->i_id : 0), i_aliveP(std::make_shared<bool>(true)) {
    i_timerP->setTimerType(Qt::PreciseTimer);
    QObject::connect(i_timerP, &QTimer::timeout, this, &QkTimer::timer_fired);
    if (i_timerDataP) setFireInterval(i_timerDataP->GetStartInterval());
}

QkTimer::~QkTimer() {
    *i_aliveP = false;
    i_timerP->stop();
    if (i_firingB) {
        // Deleted from inside its own tick: the QTimer is still emitting, so
        // it goes later.
        QObject::disconnect(i_timerP, nullptr, this, nullptr);
        i_timerP->setParent(nullptr);
        i_timerP->deleteLater();
    }
}

void QkTimer::setFireInterval(double seconds) {
    if (seconds == -1) {
        i_timerP->stop();
        return;
    }
    int intervalMs = IntervalMs(seconds);
    if (intervalMs < 0) {
        SS_ASSERT(intervalMs >= 0);
        return;
    }
    if (i_timerP->isActive() && i_timerP->interval() == intervalMs) return;
    i_timerP->start(intervalMs);
}

bool QkTimer::isActive() const {
    return i_timerP->isActive();
}

int QkTimer::intervalMs() const {
    return i_timerP->interval();
}

void QkTimer::timer_fired() {
    // The fork may end inside its procedure and delete this object.
    std::shared_ptr<bool> alive = i_aliveP;
    i_firingB = true;
    // Holds the record: the fork may end, and leave the registry, inside.
    std::shared_ptr<APP_ForkInfo> record;
    if (i_forkInfoP && i_forkInfoP->i_threadsP) record = i_forkInfoP->i_threadsP->i_forkMap.get(i_forkId);
    if (!record) {
        i_firingB = false;
        return;
    }
    int result = CallMapped([&record] { return CThreads::CB_Fork(record.get()); });
    if (*alive) i_firingB = false;
    if (result != 0) {
        int err = short(result);
        const char* errText = UnixErrToStr(err);
        SuperString text;
        text.ssprintf("%s: %s", "Fork Timer Error", errText ? errText : "Unknown");
        PostAlert(text.c_str(), nullptr);
    }
}
