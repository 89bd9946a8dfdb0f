// Places where the session and page logic hands over to the playback,
// channel, archive and configuration units. Each body here is what the
// window does before that unit is part of it; the unit replaces the body
// with its own.
#include "app/window/main_form.h"

#include <QTabWidget>
#include <QTimer>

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
