#include "producer/CEditor.h"

void CEditor::PlayPause(bool) {}
