#pragma once
// The Qt timer behind a timer fork: every tick runs the fork's procedure on
// the main thread.

#include <QObject>

#include <memory>

class QTimer;
struct APP_ForkInfo;
class APP_TimerForkData;

class QkTimer : public QObject {
public:
    // Starts at once with the timer data's start interval (stopped for -1).
    explicit QkTimer(APP_ForkInfo* forkInfo);
    ~QkTimer() override;
    QkTimer(const QkTimer&) = delete;
    QkTimer& operator=(const QkTimer&) = delete;

    // -1 stops; otherwise (re)starts unless already running at that interval.
    void setFireInterval(double seconds);
    void timer_fired();

    bool isActive() const;
    int intervalMs() const;

private:
    QTimer* i_timerP;
    APP_ForkInfo* i_forkInfoP;
    APP_TimerForkData* i_timerDataP;
    long i_forkId;
    // Cleared by the destructor, so a tick that deletes its own timer can tell.
    std::shared_ptr<bool> i_aliveP;
    bool i_firingB = false;
};
