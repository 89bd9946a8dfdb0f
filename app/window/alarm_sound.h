// The sensor alarm sound: a WAV file named in the settings, or the built-in
// sound held in the program's resources. Played asynchronously.
#pragma once

#include <QString>

namespace ostrel {

// The built-in alarm: PCM, mono, 22,050 Hz, 16 bits, 18,285 samples.
inline constexpr char kBuiltInAlarmResource[] = ":/sounds/alarm.wav";

class AlarmSound {
public:
    virtual ~AlarmSound() = default;
    // Starts the sound and returns at once. An empty path plays the built-in
    // sound.
    virtual void Play(const QString& path) = 0;
};

// The player the status replies use. Tests install their own; null puts
// the sound-effect player back.
AlarmSound& CurrentAlarmSound();
void SetAlarmSound(AlarmSound* sound);

// What a new alarm plays for the [control] alfile value just read: that
// file when it exists (a relative name counts from the current folder),
// else the built-in sound (empty).
QString AlarmSoundPath(const QString& configuredName);

}  // namespace ostrel
