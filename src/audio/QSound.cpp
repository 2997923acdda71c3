#include "audio/QSound.h"

#include <QSoundEffect>
#include <QUrl>

#include "threads/CMainThreadProc.h"

void QSound::play(const QString& path) {
    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(path));
    effect.play();
    // The effect loads the file before it plays: loading counts as playing,
    // or the sound would be gone before it started.
    while (effect.status() == QSoundEffect::Loading || effect.isPlaying()) QtLetTimersFire(0.1, false, true);
}
