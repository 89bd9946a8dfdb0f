// The live stream's side of the channel buttons.
#include "app/main_form.h"

// StartLiveChannel and StopLiveChannel: main_form_live.cpp.
