// Values every part of the client shares for the whole run.
#pragma once

#include <QString>

#include <mutex>

namespace ostrel {

// Taken on the main thread while a status reply is applied, around every
// clearing of a sensor panel and by the configuration Apply. Never held
// while a thread is waited for.
extern std::mutex StatusLock;

// Prefix of every temporary file of this run (three characters from the
// start time); the clean-up at close deletes the files that carry it.
extern QString TempPrefix;

// Registers the application's resources (style sheet, icons, pictures).
void InitAppResources();

}  // namespace ostrel
