// The live stream's side of the channel buttons.
#include "app/window/main_form.h"

// StartLiveChannel and StopLiveChannel: main_form_live.cpp.
