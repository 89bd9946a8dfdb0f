// The window's audio controls around the playback chain: the stream-format
// line of Timer1, the two volume bars, the "Audio Device" submenu, the sound
// output's error event, the level and fill bars, and the playback resets the
// session and channel logic call.
#include "app/window/form_audio.h"
#include "app/window/main_form.h"

#include "app/state/settings.h"
#include "app/window/ui_texts.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"
#include "audio/archive_player.h"
#include "audio/pulse_audio_output.h"
#include "audio/qt_audio_output.h"
#include "platform/language.h"
#include "platform/notifier.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace ostrel {

FormAudio::OutputFactory FormAudio::MakeOutput = [](BlockSource& source) -> std::unique_ptr<AudioOutput> {
    // The sound server straight, where there is one: it wakes this process
    // a tenth as often as Qt's sink on top of the same server.
    QString why;
    if (auto out = PulseAudioOutput::Connect(source, &why)) return out;
    if (PulseAudioOutput::ServerHangs()) {
        // Qt's output would ask the same server, on this thread and without
        // a limit that keeps the window alive: no sound output (the empty
        // device menu tells the operator).
        qWarning("audio output: %s; no sound output", qPrintable(why));
        return nullptr;
    }
    qInfo("audio output: no PulseAudio server (%s); Qt's sound output is used", qPrintable(why));
    return std::make_unique<QtAudioOutput>(source);
};
FormAudio::Timings FormAudio::Timing;

FormAudio::FormAudio(TOstrelForm* form) : QObject(form), form_(form) {
    setObjectName(QStringLiteral("FormAudio"));
    BindDecoderSlots(Slots, Playback);
    if (MakeOutput) Playback.SetOutput(MakeOutput(Playback.Chain()));
    if (AudioOutput* out = Playback.Output()) out->OnError = &TOstrelForm::ALAudioOut1Error;

    // The bars move only while sound comes: the timer runs from the first
    // samples in the ring until playback has stopped and every bar shows
    // what it is left at (the level bars 0).
    meterTimer_ = new QTimer(this);
    meterTimer_->setObjectName(QStringLiteral("MeterTimer"));
    meterTimer_->setInterval(Timing.MeterRefreshMs);
    connect(meterTimer_, &QTimer::timeout, this, &FormAudio::RefreshMeters);
    Playback.ShownValuesMoved = [this] {
        if (!meterTimer_->isActive()) meterTimer_->start();
    };
}

FormAudio::~FormAudio() {
    // No stream thread is left (the window freed them); the output stops
    // before the chain it pulls from goes.
    Slots.DestroyAll();
    Playback.StopGenerator();
}

void FormAudio::RefreshMeters() {
    QProgressBar* fill = form_->sProgressBar2;
    // A range of 0..0 would turn the bar into a busy indicator.
    const int maximum = std::max(1, Playback.FillBarMaximum());
    if (fill && maximum != fillMaximum_) {
        fill->setMaximum(maximum);
        fillMaximum_ = maximum;
    }
    if (fill) {
        // The bar repaints whole, background and all, on every new value.
        // While sound plays its edge moves a little at almost every tick,
        // and it shows a buffer, not a level: it moves a few times a second
        // at most, and only when its edge moves by a pixel.
        const int position = std::clamp(Playback.FillBarPosition(), 0, maximum);
        const int pixel = int(int64_t(position) * std::max(1, fill->width()) / maximum);
        const bool due = !fillMoved_.isValid() || fillMoved_.elapsed() >= Timing.FillRefreshMs;
        if (fill->value() != position &&
            (!Playback.GeneratorRunning() || position == 0 || (pixel != fillPixel_ && due))) {
            fill->setValue(position);
            fillPixel_ = pixel;
            fillMoved_.start();
        }
    }
    SegmentGauge* const bars[4] = {form_->ILProgressBar1, form_->ILProgressBar2, form_->ILProgressBar3,
                                   form_->ILProgressBar4};
    // With the generator stopped the fill bar was set to its value above.
    bool still = true;
    for (int i = 0; i < 4; ++i) {
        const int level = Playback.LevelBar(i + 1);
        if (bars[i] && bars[i]->Value() != level) bars[i]->SetValue(level);
        still = still && level == 0;
    }
    if (still && !Playback.GeneratorRunning()) meterTimer_->stop();
}

}  // namespace ostrel

namespace {
constexpr ostrel::TextTwin kNoAudioDevice{
    "Program could not find a supported audio device. Please check your audio settings.",
    "Программе не удается найти устройство воспроизведения звука. Проверьте настройки оборудования."};
}  // namespace

ostrel::FormAudio& TOstrelForm::Audio() {
    if (!audio_) audio_ = new ostrel::FormAudio(this);
    return *audio_;
}

void TOstrelForm::BuildAudio() {
    Audio();
    connect(Timer1, &QTimer::timeout, this, &TOstrelForm::Timer1Timer);
}

void TOstrelForm::ReportMissingAudioDevice() {
    if (!A2->actions().isEmpty()) return;
    // The program goes on without sound.
    ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), kNoAudioDevice.Pick(),
                           ostrel::BoxIcon::Error);
}

// ---- Playback resets --------------------------------------------------------

void TOstrelForm::StopPlayback(bool destroyDecoders) { Audio().Playback.StopPlayback(destroyDecoders ? 1 : 0); }

void TOstrelForm::ClearStreamFormat() { Audio().Playback.CurrentFormat.Changed = 0; }

void TOstrelForm::EmptyPcmRing() {
    ostrel::AudioPlayback& playback = Audio().Playback;
    playback.ResetRing();
    playback.SetFillBarPosition(0);
}

// ---- Timer1 -------------------------------------------------------------------

void TOstrelForm::Timer1Timer() {
    ostrel::FormAudio& audio = Audio();
    // A live stream's format line, or the length line of an archive file.
    const ostrel::AudioPlayback::StatusLines lines = audio.Playback.Timer1Status(
        ArchivePlayer != nullptr, audio.Slots.OggDecoder != nullptr, ArchivePlayer ? ArchivePlayer->FileSize.load() : 0);
    if (lines.setFormatLine) sLabel3->setText(lines.formatLine);
    // A recording whose download failed keeps the reason on that line.
    if (lines.setLengthLine && ArchivePlayer->DownloadFailure() == ostrel::TransferFailure::None)
        sLabelFX112->setText(lines.lengthLine);
    // A recording played to its end: the next one of the play list, if any.
    if (ArchivePlayer && audio.Playback.ArchivePlaybackEnded) sBitBtn12Click();
}

// ---- Volume ---------------------------------------------------------------------

void TOstrelForm::sTrackBar4Change() {
    const int volume = ostrel::VolumeFromTrackPosition(sTrackBar4->value());
    Audio().Playback.SetVolume(volume);
    ostrel::Settings().WriteVolume(volume);
    if (sTrackBar2->value() != sTrackBar4->value()) sTrackBar2->setValue(sTrackBar4->value());
}

void TOstrelForm::sTrackBar2Change() {
    if (sTrackBar4->value() != sTrackBar2->value()) sTrackBar4->setValue(sTrackBar2->value());
}

// ---- Output device ---------------------------------------------------------------

void TOstrelForm::A1Click() {
    ostrel::AudioOutput* output = Audio().Playback.Output();
    const ostrel::DeviceMenu menu =
        ostrel::BuildDeviceMenu(output ? output->DeviceList() : QStringList{}, ostrel::Settings().AudioDevice());

    A2->clear();
    for (QActionGroup* old : A2->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    if (menu.enabled) {
        auto* group = new QActionGroup(A2);
        group->setExclusive(true);
        for (int i = 0; i < menu.entries.size(); ++i) {
            const QString& entry = menu.entries[i];
            // Captions are shown as they are: no "&" becomes a hot key.
            auto* item = new QAction(QString(entry).replace(QLatin1Char('&'), QStringLiteral("&&")), A2);
            item->setObjectName(QStringLiteral("D%1").arg(i + 2));
            item->setData(entry);
            item->setProperty("Tag", i + 1);
            item->setCheckable(true);
            item->setChecked(i == menu.checked);
            group->addAction(item);
            A2->addAction(item);
            connect(item, &QAction::triggered, this, [this, item] { D1Click(item); });
        }
        // Reopening a playing output on the device it already uses would
        // break the sound for nothing.
        if (output && output->DeviceName() != menu.chosen) output->SetDeviceName(menu.chosen);
    }
    A2->setEnabled(menu.enabled);
}

void TOstrelForm::D1Click(QAction* item) {
    if (!item) return;
    for (QAction* other : A2->actions()) other->setChecked(other == item);
    const QString name = item->data().toString();
    if (ostrel::AudioOutput* output = Audio().Playback.Output(); output && output->DeviceName() != name)
        Audio().Playback.ChooseDevice(name);
    ostrel::Settings().WriteAudioDevice(name);
}

void TOstrelForm::ALAudioOut1Error(const QString&, int, bool& handled) {
    // Ignored: playback goes on as the output allows.
    handled = true;
}
