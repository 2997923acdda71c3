/*
 * Runs an audio unit chain's rendering on its own high-priority thread, started by the
 * constructor: run starts the output unit, renders until render returns, then stops the sink,
 * disposes the unit and signals the chain.
 */
#include "audio/CT_AudioRender.h"

#include <exception>

#include "audio/CAudioSink.h"
#include "audio/CAudioUnit.h"
#include "audio/CAudioUnitChain.h"
#include "audio/QAudioGenerator.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

CT_AudioRender::CT_AudioRender(CAudioUnitChain* chain) : i_chainP(chain), i_outUnitP(chain->GetOutputUnit()) {
    setObjectName("CT_AudioRender");
    start(QThread::HighPriority);
}

void CT_AudioRender::run() {
    SetUpThread(0, false);
    // A nonzero start status goes to the chain, and rendering is skipped.
    if (const int status = i_outUnitP->Start(&i_deviceP)) {
        i_chainP->SetStartErr(status);
    } else {
        // An int or std::exception thrown by render is swallowed so that the teardown below still
        // runs.
        try {
            i_chainP->render(i_deviceP);
        } catch (int) {
        } catch (const std::exception&) {
        }
    }
    if (i_outUnitP->IsOutputStarted()) {
        QAudioGenerator* generator = i_outUnitP->GetGenerator();
        if (generator && generator->GetSink()) {
            generator->GetSink()->stop();
            generator->close();
            Logf("QAudioSink: %s\n", "Stopped");
        } else {
            AssertAlert("HasSource()", __FILE__, __LINE__);
        }
        i_outUnitP->SetOutputStarted(false);
    }
    // The generator and the sink were made on this thread and go with it.
    i_outUnitP->Dispose();
    SetDownThread();
    // Signalled last, once the unit is disposed and the thread torn down.
    i_chainP->SignalRenderStopped();
}
