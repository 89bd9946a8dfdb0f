#include "app/window/alarm_sound.h"

#include "audio/pulse_audio_output.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace ostrel {

namespace {

// Two effects, so that the built-in sound is decoded once and a file
// does not replace it.
class SoundEffectAlarm : public AlarmSound {
public:
    void Play(const QString& path) override {
        // Qt's audio would wait for a sound server that does not answer, on
        // this (the main) thread: no alarm sound then.
        if (PulseAudioOutput::ServerHangs()) return;
        QSoundEffect* effect = path.isEmpty() ? BuiltIn() : File(path);
        if (effect) effect->play();
    }

private:
    // Owned by the application object, so they go before the audio back end.
    static QSoundEffect* NewEffect() {
        QCoreApplication* app = QCoreApplication::instance();
        return app ? new QSoundEffect(app) : nullptr;
    }

    QSoundEffect* BuiltIn() {
        if (!builtIn_) {
            builtIn_ = NewEffect();
            if (builtIn_) builtIn_->setSource(QUrl(QStringLiteral("qrc") + QString::fromLatin1(kBuiltInAlarmResource)));
        }
        return builtIn_;
    }

    QSoundEffect* File(const QString& path) {
        if (!file_) file_ = NewEffect();
        if (!file_) return nullptr;
        const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        if (file_->source() != url) file_->setSource(url);
        return file_;
    }

    QPointer<QSoundEffect> builtIn_;
    QPointer<QSoundEffect> file_;
};

AlarmSound* g_installed = nullptr;

}  // namespace

AlarmSound& CurrentAlarmSound() {
    static SoundEffectAlarm effects;
    return g_installed ? *g_installed : effects;
}

void SetAlarmSound(AlarmSound* sound) { g_installed = sound; }

QString AlarmSoundPath(const QString& configuredName) {
    if (configuredName.isEmpty()) return {};
    const QFileInfo file(configuredName);
    return file.exists() && file.isFile() ? configuredName : QString();
}

}  // namespace ostrel
