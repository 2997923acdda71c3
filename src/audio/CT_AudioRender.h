#pragma once
// The render thread of one output chain: it starts the output, runs the
// chain's render loop until asked to stop, then stops and releases the sink
// and signals the chain. Starts itself at high priority when made.

#include <QThread>

class CAudioUnit;
class CAudioUnitChain;
class QIODevice;

class CT_AudioRender : public QThread {
public:
    explicit CT_AudioRender(CAudioUnitChain* chain);

protected:
    void run() override;

private:
    CAudioUnitChain* i_chainP;
    // The chain's last unit when the thread was made.
    CAudioUnit* i_outUnitP;
    QIODevice* i_deviceP = nullptr;
};
