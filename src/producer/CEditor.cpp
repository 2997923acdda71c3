/*
 * Empty bodies for the two editor commands the audio player calls.
 */
#include "producer/CEditor.h"

void CEditor::PlayPause(bool) {}

void CEditor::Cmd_ChangeLabel(long) {}
