/*
 * Keeps the messenger's last line under a mutex, so any thread may print. The pitch and tempo
 * readouts only build their text and hand it to print.
 */
#include "display/CMessengerOverlay.h"

#include <QString>

#include <algorithm>
#include <string>

#include "display/DisplayHooks.h"
#include "foundation/Localize.h"

void CMessengerOverlay::print(short h, short v, const char* text, short size, short style) {
    // The whole line is replaced under the lock, so GetLastLine never sees half of an old line and
    // half of a new one.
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

void CMessengerOverlay::PrintPitch(short semitones) {
    // Flat sign, the scale, sharp sign; the mark replaces the place of the
    // shift (the centre for none).
    std::u16string scale = u"b ------o------ #";
    // The centre mark is at index 8. For example, +3 semitones marks index 11, the third dash
    // right of the centre. ±8 lands on the flat or sharp sign itself.
    const int at = 8 + std::clamp<int>(semitones, -8, 8);
    scale[size_t(at)] = u'v';
    for (char16_t& c : scale) {
        switch (c) {
        case u'b': c = u'\u266D'; break;
        case u'#': c = u'\u266F'; break;
        case u'-': c = u'\u25AD'; break;
        case u'o': c = u'\u2662'; break;
        case u'v': c = u'\u25B3'; break;
        case u' ': c = u'\u00A0'; break;
        default: break;
        }
    }
    // The UTF-16 scale is turned into UTF-8, because print takes UTF-8 text.
    const QByteArray text = QString::fromStdU16String(scale).toUtf8();
    print(20, -1, text.constData(), 16, 1);
}

void CMessengerOverlay::PrintTempo() {
    SuperString text;
    // The tempo factor is shown as a whole percentage: 1.1 gives "Tempo: 110%".
    text.ssprintf("%s %.0f%%", SSLocalize("Tempo:").utf8_cstr(), double(Display_CurrentTempo()) * 100);
    print(10, -1, text.utf8_cstr(), 20, 0);
}
