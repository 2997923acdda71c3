#include "display/CMessengerOverlay.h"

void CMessengerOverlay::print(short h, short v, const char* text, short size, short style) {
    ScMutex lock(&i_mutex);
    i_line.h = h;
    i_line.v = v;
    i_line.text = SuperString(text ? text : "");
    i_line.size = size;
    i_line.style = style;
}

CMessengerOverlay::Line CMessengerOverlay::GetLastLine() {
    ScMutex lock(&i_mutex);
    return i_line;
}
