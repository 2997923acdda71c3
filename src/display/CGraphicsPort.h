#pragma once
// A graphics port: one output surface, showing the display layers added to
// it in stacking order (lowest layer number first; equal numbers in the
// order they were added). CGPortVec is the other direction: the ports one
// layer is shown in.
//
// Lock order: a port's mutex, then a layer's port-list mutex.

#include <vector>

#include "threads/CMutex.h"

class CG_Overlay;

class CGraphicsPort {
public:
    CGraphicsPort() = default;
    virtual ~CGraphicsPort() = default;
    CGraphicsPort(const CGraphicsPort&) = delete;
    CGraphicsPort& operator=(const CGraphicsPort&) = delete;

    // Main thread only: redraws the whole port. A plain port has nothing to
    // redraw.
    virtual void Invalidate() {}

    // Adding records this port in the layer's list; a layer the port shows
    // already is not added again.
    void AddOverlay(CG_Overlay* overlayP);
    void RemoveOverlay(CG_Overlay* overlayP);
    // A copy of the layers, lowest first.
    std::vector<CG_Overlay*> GetOverlays();

private:
    CMutex i_mutex;
    std::vector<CG_Overlay*> i_overlays;
};

class CGPortVec {
public:
    // Appends unless present.
    void add(CGraphicsPort* portP);
    void remove(CGraphicsPort* portP);
    size_t size();
    // Invalidate() of every port, in order.
    void Invalidate();

private:
    CMutex i_mutex;
    std::vector<CGraphicsPort*> i_ports;
};
