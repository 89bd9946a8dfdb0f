// Places where the session and page logic hands over to units built beside
// it. Each body here is what the window does before that unit is part of
// it; the unit replaces the body with its own.
#include "app/window/main_form.h"

// The backup sub-page fills this.
void TOstrelForm::BackupSubPageShown() {}
