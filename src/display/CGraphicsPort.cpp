#include "display/CGraphicsPort.h"

#include <algorithm>

#include "display/CG_Overlay.h"
#include "threads/CAppState.h"

void CGraphicsPort::AddOverlay(CG_Overlay* overlayP) {
    if (!overlayP) return;
    ScMutex lock(i_mutex);
    if (std::find(i_overlays.begin(), i_overlays.end(), overlayP) != i_overlays.end()) return;
    const auto pos = std::find_if(i_overlays.begin(), i_overlays.end(),
                                  [overlayP](CG_Overlay* o) { return o->GetLayer() > overlayP->GetLayer(); });
    i_overlays.insert(pos, overlayP);
    overlayP->i_ports.add(this);
}

void CGraphicsPort::RemoveOverlay(CG_Overlay* overlayP) {
    ScMutex lock(i_mutex);
    const auto found = std::find(i_overlays.begin(), i_overlays.end(), overlayP);
    if (found == i_overlays.end()) return;
    overlayP->i_ports.remove(this);
    i_overlays.erase(found);
}

std::vector<CG_Overlay*> CGraphicsPort::GetOverlays() {
    ScMutex lock(i_mutex);
    return i_overlays;
}

void CGPortVec::add(CGraphicsPort* portP) {
    ScMutex lock(i_mutex);
    if (std::find(i_ports.begin(), i_ports.end(), portP) == i_ports.end()) i_ports.push_back(portP);
}

void CGPortVec::remove(CGraphicsPort* portP) {
    ScMutex lock(i_mutex);
    i_ports.erase(std::remove(i_ports.begin(), i_ports.end(), portP), i_ports.end());
}

size_t CGPortVec::size() {
    ScMutex lock(i_mutex);
    return i_ports.size();
}

void CGPortVec::Invalidate() {
    AssertMainThread_PleaseCrash();
    ScMutex lock(i_mutex);
    for (CGraphicsPort* portP : i_ports) portP->Invalidate();
}
