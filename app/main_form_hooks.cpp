// Places where the session and page logic hands over to the playback,
// channel, archive and configuration units. Each body here is what the
// window does before that unit is part of it; the unit replaces the body
// with its own.
#include "app/main_form.h"

#include <QTabWidget>
#include <QTimer>

// Stops the audio chain and, with destroyDecoders, frees the decoders.
void TOstrelForm::StopPlayback(bool) {}

// Forgets the stream format of the last decoded block.
void TOstrelForm::ClearStreamFormat() {}

// Empties the PCM ring (fill, read and write positions).
void TOstrelForm::EmptyPcmRing() {}

// Presses the selected channel's master again for the page now shown.
void TOstrelForm::RestartSelectedChannel() {}

// Enables the archive page's playback buttons for a selection kind.
void TOstrelForm::UpdatePlaybackButtons(int) {}

// Loads the shown configuration sub-page.
void TOstrelForm::sPageControl2Change() {
    const int index = sPageControl2->currentIndex();
    if (index == ConfigSubPage) return;
    ConfigSubPage = index;
    HoldTimer1();
    FreeFileLoader();
    ClearConfigPages();
    ReleaseTimer1();
}

// Common change handler of the configuration editors.
void TOstrelForm::sEdit25Change(QObject*) {}

// Rebuilds the audio output device submenu.
void TOstrelForm::A1Click() {}

// The two volume bars.
void TOstrelForm::sTrackBar4Change() {}
void TOstrelForm::sTrackBar2Change() {}
