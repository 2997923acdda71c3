#pragma once
// The picture side of a video song: one object per opened movie file. This
// holds the link to the song's CD+G player, which registers itself when it
// is made for the song; the movie itself grows here.

#include "foundation/Rect.h"

class CGraphics;

class CQtVideoFile {
public:
    CQtVideoFile() = default;
    CQtVideoFile(const CQtVideoFile&) = delete;
    CQtVideoFile& operator=(const CQtVideoFile&) = delete;

    // Not owned; the player is made after the movie is set up.
    void SetGraphics(CGraphics* graphicsP) { i_graphicsP = graphicsP; }
    CGraphics* GetGraphics() const { return i_graphicsP; }

private:
    CGraphics* i_graphicsP = nullptr;
};
