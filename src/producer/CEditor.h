#pragma once
// The CD+G producer's editor of one song. What the audio player asks of it
// stands here; the editor itself grows here.

class CEditor {
public:
    // On play the editor keeps its show-screen template choice, on pause it
    // puts it back. The editor has no template choice yet: nothing to keep.
    void PlayPause(bool play);
    // The undoable change of the song's label colour (grows with the
    // editor's commands; so far nothing).
    void Cmd_ChangeLabel(long label);
};
