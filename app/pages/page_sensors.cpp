// Page 1, radio sensors: one display per channel with its channel button,
// the device's processor, temperature and client values, and the alarm box.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"

#include <QCheckBox>
#include <QGridLayout>

namespace ostrel {
// Factories defined in page_sound.cpp. Every bar on this page is made without an orientation, so
// each one takes the horizontal default declared here.
SegmentGauge* NewSensorBar(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
SegmentGauge* NewLamp(QWidget* parent);
ShadowLabel* NewValueLabel(QWidget* parent);
ShadowLabel* NewCaptionLabel(const QString& text, QWidget* parent);
}  // namespace ostrel

namespace {

// Names of one channel display of the sensor page, channel order 1..8.
struct ChannelDisplayNames {
    // Object names for the channel's frame and button. The loop writes these widgets into the
    // members at the same index of panelSlots and buttonSlots, so a row here and those slots must
    // name the same members, or a widget's object name will not match the member that holds it.
    const char* panel;
    const char* button;
    int freqCaption;  // sLabelFX number of the "Freq:" caption
    // Numbers passed to Fx for the value labels of frequency, RSSI, SNR, pilot and audio, in the
    // order of columns 0..4 of valueSlots.
    int freq, rssi, snr, pilot, audio;
    // Numbers of the captions that the loop's caption lambda makes. These captions are named and
    // parented but stored in no member.
    int rssiCaption, snrCaption, pilotCaption, audioCaption;
    // The order matches columns 0..5 of barSlots. Column 2 (stereo) becomes a lamp, and columns 4
    // and 5 become the two stacked audio bars.
    int rssiBar, snrBar, stereo, pilotBar, audioA, audioB;  // ILProgressBar numbers
};

constexpr ChannelDisplayNames kDisplays[8] = {
    {"sPanel17", "sBitBtn20", 94, 95, 97, 99, 101, 102, 96, 98, 100, 103, 56, 57, 58, 59, 60, 9},
    {"sPanel15", "sBitBtn19", 84, 85, 87, 89, 91, 92, 86, 88, 90, 93, 50, 51, 52, 53, 54, 11},
    {"sPanel14", "sBitBtn18", 74, 75, 77, 79, 81, 82, 76, 78, 80, 83, 44, 45, 46, 47, 48, 13},
    {"sPanel13", "sBitBtn17", 64, 65, 67, 69, 71, 72, 66, 68, 70, 73, 38, 39, 40, 41, 42, 19},
    {"sPanel12", "sBitBtn16", 54, 55, 57, 59, 61, 62, 56, 58, 60, 63, 32, 33, 34, 35, 36, 25},
    {"sPanel11", "sBitBtn15", 44, 45, 47, 49, 51, 52, 46, 48, 50, 53, 26, 27, 28, 29, 30, 31},
    {"sPanel10", "sBitBtn14", 34, 35, 37, 39, 41, 42, 36, 38, 40, 43, 20, 21, 22, 23, 24, 37},
    {"sPanel16", "sBitBtn13", 24, 25, 27, 29, 31, 33, 26, 28, 30, 32, 14, 15, 16, 17, 18, 43},
};

// Both helpers append a number to a fixed prefix. Fx(94) gives "sLabelFX94" and Bar(9) gives
// "ILProgressBar9".
QString Fx(int n) { return QStringLiteral("sLabelFX%1").arg(n); }
QString Bar(int n) { return QStringLiteral("ILProgressBar%1").arg(n); }

}  // namespace

// Builds the eight channel panels in a two-by-four grid above one device panel. Each widget is
// both given its object name and written into its member here.
void TOstrelForm::BuildSensorPage() {
    using namespace ostrel;
    // The channel grid takes all spare height (stretch 1). The device panel, added last without
    // stretch, keeps its own height.
    auto* page = ColumnIn(sTabSheet2, 6, 6);
    auto* panels = new QGridLayout;
    panels->setSpacing(6);
    page->addLayout(panels, 1);

    // Member slots, in the order of kDisplays.
    QFrame** panelSlots[8] = {&sPanel17, &sPanel15, &sPanel14, &sPanel13, &sPanel12, &sPanel11, &sPanel10, &sPanel16};
    ChannelButton** buttonSlots[8] = {&sBitBtn20, &sBitBtn19, &sBitBtn18, &sBitBtn17,
                                      &sBitBtn16, &sBitBtn15, &sBitBtn14, &sBitBtn13};
    ShadowLabel** freqCaptionSlots[8] = {&sLabelFX94, &sLabelFX84, &sLabelFX74, &sLabelFX64,
                                         &sLabelFX54, &sLabelFX44, &sLabelFX34, &sLabelFX24};
    // Columns follow the values array built in the loop: frequency, RSSI, SNR, pilot, audio.
    ShadowLabel** valueSlots[8][5] = {
        {&sLabelFX95, &sLabelFX97, &sLabelFX99, &sLabelFX101, &sLabelFX102},
        {&sLabelFX85, &sLabelFX87, &sLabelFX89, &sLabelFX91, &sLabelFX92},
        {&sLabelFX75, &sLabelFX77, &sLabelFX79, &sLabelFX81, &sLabelFX82},
        {&sLabelFX65, &sLabelFX67, &sLabelFX69, &sLabelFX71, &sLabelFX72},
        {&sLabelFX55, &sLabelFX57, &sLabelFX59, &sLabelFX61, &sLabelFX62},
        {&sLabelFX45, &sLabelFX47, &sLabelFX49, &sLabelFX51, &sLabelFX52},
        {&sLabelFX35, &sLabelFX37, &sLabelFX39, &sLabelFX41, &sLabelFX42},
        {&sLabelFX25, &sLabelFX27, &sLabelFX29, &sLabelFX31, &sLabelFX33},
    };
    // Columns follow the bars array built in the loop. Index 2 is the stereo lamp, and indexes 4
    // and 5 are the audio pair.
    SegmentGauge** barSlots[8][6] = {
        {&ILProgressBar56, &ILProgressBar57, &ILProgressBar58, &ILProgressBar59, &ILProgressBar60, &ILProgressBar9},
        {&ILProgressBar50, &ILProgressBar51, &ILProgressBar52, &ILProgressBar53, &ILProgressBar54, &ILProgressBar11},
        {&ILProgressBar44, &ILProgressBar45, &ILProgressBar46, &ILProgressBar47, &ILProgressBar48, &ILProgressBar13},
        {&ILProgressBar38, &ILProgressBar39, &ILProgressBar40, &ILProgressBar41, &ILProgressBar42, &ILProgressBar19},
        {&ILProgressBar32, &ILProgressBar33, &ILProgressBar34, &ILProgressBar35, &ILProgressBar36, &ILProgressBar25},
        {&ILProgressBar26, &ILProgressBar27, &ILProgressBar28, &ILProgressBar29, &ILProgressBar30, &ILProgressBar31},
        {&ILProgressBar20, &ILProgressBar21, &ILProgressBar22, &ILProgressBar23, &ILProgressBar24, &ILProgressBar37},
        {&ILProgressBar14, &ILProgressBar15, &ILProgressBar16, &ILProgressBar17, &ILProgressBar18, &ILProgressBar43},
    };

    // Each pass builds display k, for k from 0 to 7, and places it at row k / 4, column k % 4. For
    // example, k = 5 lands at row 1, column 1.
    for (int k = 0; k < 8; ++k) {
        const ChannelDisplayNames& n = kDisplays[k];
        QFrame* panel = Named(new QFrame(sTabSheet2), n.panel);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setProperty("role", QStringLiteral("channel"));
        *panelSlots[k] = panel;
        auto* grid = GridIn(panel, 5, 1);

        // The button carries the channel index k, so sBitBtn20 in the first display is channel 0
        // and sBitBtn13 in the last is channel 7.
        ChannelButton* button = Named(new ChannelButton(k, panel), n.button);
        *buttonSlots[k] = button;
        ShadowLabel* freqCaption = Named(NewCaptionLabel(QStringLiteral("Freq:"), panel), qPrintable(Fx(n.freqCaption)));
        *freqCaptionSlots[k] = freqCaption;
        const int values[5] = {n.freq, n.rssi, n.snr, n.pilot, n.audio};
        for (int v = 0; v < 5; ++v)
            *valueSlots[k][v] = Named(NewValueLabel(panel), qPrintable(Fx(values[v])));
        const int bars[6] = {n.rssiBar, n.snrBar, n.stereo, n.pilotBar, n.audioA, n.audioB};
        // Makes a lamp for b == 2 and a sensor bar otherwise. Each gets the name ILProgressBar
        // plus its number from kDisplays.
        for (int b = 0; b < 6; ++b)
            *barSlots[k][b] = Named(b == 2 ? NewLamp(panel) : NewSensorBar(panel), qPrintable(Bar(bars[b])));
        (*barSlots[k][4])->setFixedHeight(5);
        (*barSlots[k][5])->setFixedHeight(5);
        // RSSI, SNR and pilot bars get 10 px. The audio pair got 5 px each so both fit in one row,
        // and the lamp keeps the 14 by 14 size set by NewLamp.
        for (SegmentGauge* bar : {*barSlots[k][0], *barSlots[k][1], *barSlots[k][3]}) bar->setFixedHeight(10);

        // Makes, names and parents one caption. The pointer is only handed to the grid.
        auto caption = [&](int number, const char* text) {
            return Named(NewCaptionLabel(QString::fromLatin1(text), panel), qPrintable(Fx(number)));
        };
        // The grid has rows 0..5: the button spans all four columns, then one row each for
        // frequency, RSSI, SNR, pilot and audio. Column 2 holds the bars and takes the spare
        // width.
        grid->addWidget(button, 0, 0, 1, 4);
        grid->addWidget(freqCaption, 1, 0);
        grid->addWidget(*valueSlots[k][0], 1, 1, 1, 3);
        grid->addWidget(caption(n.rssiCaption, "RSSI:"), 2, 0);
        grid->addWidget(*valueSlots[k][1], 2, 1);
        grid->addWidget(*barSlots[k][0], 2, 2, 1, 2);
        grid->addWidget(caption(n.snrCaption, "SNR:"), 3, 0);
        grid->addWidget(*valueSlots[k][2], 3, 1);
        grid->addWidget(*barSlots[k][1], 3, 2, 1, 2);
        grid->addWidget(caption(n.pilotCaption, "PILOT:"), 4, 0);
        grid->addWidget(*valueSlots[k][3], 4, 1);
        // Pilot bar and stereo lamp share row 4, each in its own column, while the RSSI and SNR
        // bars span columns 2 and 3.
        grid->addWidget(*barSlots[k][3], 4, 2);
        grid->addWidget(*barSlots[k][2], 4, 3);
        grid->addWidget(caption(n.audioCaption, "AUDIO:"), 5, 0);
        grid->addWidget(*valueSlots[k][4], 5, 1);
        // The two audio bars are stacked 2 px apart and span columns 2 and 3 of row 5.
        auto* audio = new QVBoxLayout;
        audio->setSpacing(2);
        audio->addWidget(*barSlots[k][4]);
        audio->addWidget(*barSlots[k][5]);
        grid->addLayout(audio, 5, 2, 1, 2);
        grid->setColumnStretch(2, 1);
        panels->addWidget(panel, k / 4, k % 4);
    }

    // Device values and the alarm switch.
    auto* device = new QFrame(sTabSheet2);
    // The object name is set directly because this frame is held by no member.
    device->setObjectName(QStringLiteral("DeviceValuesPanel"));
    device->setFrameShape(QFrame::StyledPanel);
    // Two rows: device values on top, and below them the alarm checkbox with its caption.
    auto* rows = ColumnIn(device, 6, 4);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    rows->addLayout(row);
    auto* alarm = new QHBoxLayout;
    alarm->setSpacing(6);
    rows->addLayout(alarm);
    sLabelFX104 = Named(NewCaptionLabel(QStringLiteral("Processor:"), device), "sLabelFX104");
    sLabelFX105 = Named(NewCaptionLabel(QStringLiteral("load:"), device), "sLabelFX105");
    sLabelFX106 = Named(NewValueLabel(device), "sLabelFX106");
    ILProgressBar61 = Named(NewSensorBar(device), "ILProgressBar61");
    sLabelFX107 = Named(NewCaptionLabel(QStringLiteral("tempr.:"), device), "sLabelFX107");
    sLabelFX108 = Named(NewValueLabel(device), "sLabelFX108");
    ILProgressBar62 = Named(NewSensorBar(device), "ILProgressBar62");
    sLabelFX109 = Named(NewCaptionLabel(QStringLiteral("Network connection:"), device), "sLabelFX109");
    sLabelFX110 = Named(NewValueLabel(device), "sLabelFX110");
    // Load: green up to 95, red above; temperature: green up to 75, red above.
    ILProgressBar61->SetThreshold(95);
    ILProgressBar62->SetThreshold(75);
    // Both gauges use the same colour pair and the same fixed 70 by 10 px size, so they differ
    // only in their thresholds.
    for (SegmentGauge* g : {ILProgressBar61, ILProgressBar62}) {
        g->SetFirstColor(QColor(0x2e, 0xa0, 0x43));
        g->SetSecondColor(QColor(0xd0, 0x30, 0x30));
        g->setFixedSize(70, 10);
    }
    // Value labels start hidden and their captions disabled, while the "Processor:" caption stays
    // enabled.
    for (ShadowLabel* value : {sLabelFX106, sLabelFX108, sLabelFX110}) value->setVisible(false);
    for (ShadowLabel* caption : {sLabelFX105, sLabelFX107, sLabelFX109}) caption->setEnabled(false);
    OSTREL_CREATE(sCheckBox1, QCheckBox, device);
    sLabelFX113 = Named(NewCaptionLabel(QStringLiteral("Sound alarm when sensor triggers"), device), "sLabelFX113");
    // Makes the checkbox the caption's buddy.
    sLabelFX113->setBuddy(sCheckBox1);
    // Left to right: the processor and load captions, value and bar, then the temperature group
    // and the network group, each after 6 px. The stretch keeps them all at the left.
    row->addWidget(sLabelFX104);
    row->addWidget(sLabelFX105);
    row->addWidget(sLabelFX106);
    row->addWidget(ILProgressBar61);
    row->addSpacing(6);
    row->addWidget(sLabelFX107);
    row->addWidget(sLabelFX108);
    row->addWidget(ILProgressBar62);
    row->addSpacing(6);
    row->addWidget(sLabelFX109);
    row->addWidget(sLabelFX110);
    row->addStretch(1);
    alarm->addWidget(sCheckBox1);
    alarm->addWidget(sLabelFX113);
    alarm->addStretch(1);
    // Added without stretch, below the channel grid.
    page->addWidget(device);
}
