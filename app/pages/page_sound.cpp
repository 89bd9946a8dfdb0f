// Page 0, sound control: the master channel buttons, the display of the
// pressed channel, RDS, the stream format, the ring fill, the level meters
// and the volume.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>

namespace ostrel {

// A display gauge on the 0..100 scale.
SegmentGauge* NewSensorBar(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal) {
    // Only the maximum of 100 is set here. Threshold and colours stay at the gauge's own defaults
    // unless a caller changes them.
    auto* g = new SegmentGauge(orientation, parent);
    g->SetMaximum(100);
    return g;
}

// The stereo lamp: a gauge held full, whose one colour shows the state.
SegmentGauge* NewLamp(QWidget* parent) {
    // Value and threshold both sit at the maximum of 100, so the gauge is always full. Its first
    // colour, white here, is what changes its look.
    auto* g = new SegmentGauge(Qt::Horizontal, parent);
    g->SetMaximum(100);
    g->SetThreshold(100);
    g->SetValue(100);
    g->SetFirstColor(Qt::white);
    g->setFixedSize(14, 14);
    return g;
}

// A level meter of the audio chain.
SegmentGauge* NewLevelMeter(QWidget* parent, Qt::Orientation orientation) {
    // Threshold 80 with green as the first colour and red as the second, drawn as blocks. Both
    // meters on page 0 are vertical.
    auto* g = new SegmentGauge(orientation, parent);
    g->SetMaximum(100);
    g->SetThreshold(80);
    g->SetFirstColor(QColor(0x2e, 0xb8, 0x4b));
    g->SetSecondColor(QColor(0xe0, 0x40, 0x30));
    g->SetBlocks(true);
    return g;
}

// Starts empty, with a 34 px minimum width and the "value" role. BuildSoundPage changes the role
// of the frequency label.
ShadowLabel* NewValueLabel(QWidget* parent) {
    auto* l = new ShadowLabel(QString(), parent);
    l->setProperty("role", QStringLiteral("value"));
    l->setMinimumWidth(34);
    return l;
}

// Captions carry the "caption" role and a white shadow at alpha 160 of 255.
ShadowLabel* NewCaptionLabel(const QString& text, QWidget* parent) {
    auto* l = new ShadowLabel(text, parent);
    l->setProperty("role", QStringLiteral("caption"));
    l->SetShadowColor(QColor(255, 255, 255, 160));
    return l;
}

}  // namespace ostrel

// Page 0 is a column: a row of eight master buttons, then a body row with the channel display, the
// RDS column and the meter panel. The body takes the spare height.
void TOstrelForm::BuildSoundPage() {
    using namespace ostrel;
    auto* page = ColumnIn(sTabSheet1, 6, 6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    ChannelButton** masters[] = {&sBitBtn1, &sBitBtn2, &sBitBtn3, &sBitBtn4,
                                 &sBitBtn5, &sBitBtn6, &sBitBtn7, &sBitBtn8};
    // Master button k gets channel index k and the name sBitBtn(k+1). For example, k = 0 gives
    // sBitBtn1 for channel 0. Each caption has two lines.
    for (int k = 0; k < 8; ++k) {
        *masters[k] = Named(new ChannelButton(k, sTabSheet1), qPrintable(QStringLiteral("sBitBtn%1").arg(k + 1)));
        (*masters[k])->SetCaptionLines(2);
        buttons->addWidget(*masters[k]);
    }
    page->addLayout(buttons);

    auto* body = new QHBoxLayout;
    body->setSpacing(6);
    page->addLayout(body, 1);

    // Display of the pressed channel.
    OSTREL_CREATE(sPanel9, QFrame, sTabSheet1);
    sPanel9->setFrameShape(QFrame::StyledPanel);
    // The display has a fixed width of 390 px, so the middle column, with stretch 1, gets the
    // spare width of the body row.
    sPanel9->setFixedWidth(390);
    auto* grid = GridIn(sPanel9, 8, 4);
    sLabelFX8 = Named(NewCaptionLabel(QStringLiteral("Date/time"), sPanel9), "sLabelFX8");
    sLabelFX9 = Named(NewCaptionLabel(QStringLiteral("Freq.:"), sPanel9), "sLabelFX9");
    sLabelFX10 = Named(NewCaptionLabel(QStringLiteral("RSSI:"), sPanel9), "sLabelFX10");
    sLabelFX11 = Named(NewCaptionLabel(QStringLiteral("SNR:"), sPanel9), "sLabelFX11");
    sLabelFX12 = Named(NewCaptionLabel(QStringLiteral("PILOT:"), sPanel9), "sLabelFX12");
    sLabelFX14 = Named(NewCaptionLabel(QStringLiteral("Stereo"), sPanel9), "sLabelFX14");
    sLabelFX13 = Named(NewCaptionLabel(QStringLiteral("AUDIO:"), sPanel9), "sLabelFX13");
    sLabelFX15 = Named(NewCaptionLabel(QStringLiteral("Storage:"), sPanel9), "sLabelFX15");
    // Value labels in grid order: date/time, frequency, RSSI, SNR, pilot, audio, storage.
    sLabelFX16 = Named(NewValueLabel(sPanel9), "sLabelFX16");
    sLabelFX17 = Named(NewValueLabel(sPanel9), "sLabelFX17");
    sLabelFX18 = Named(NewValueLabel(sPanel9), "sLabelFX18");
    sLabelFX19 = Named(NewValueLabel(sPanel9), "sLabelFX19");
    sLabelFX20 = Named(NewValueLabel(sPanel9), "sLabelFX20");
    sLabelFX21 = Named(NewValueLabel(sPanel9), "sLabelFX21");
    sLabelFX23 = Named(NewValueLabel(sPanel9), "sLabelFX23");
    // The frequency value swaps its "value" role for "bigvalue".
    sLabelFX17->setProperty("role", QStringLiteral("bigvalue"));
    ILProgressBar5 = Named(NewSensorBar(sPanel9), "ILProgressBar5");
    ILProgressBar6 = Named(NewSensorBar(sPanel9), "ILProgressBar6");
    ILProgressBar7 = Named(NewSensorBar(sPanel9), "ILProgressBar7");
    ILProgressBar12 = Named(NewLamp(sPanel9), "ILProgressBar12");
    ILProgressBar8 = Named(NewSensorBar(sPanel9), "ILProgressBar8");
    ILProgressBar49 = Named(NewSensorBar(sPanel9), "ILProgressBar49");
    ILProgressBar10 = Named(NewSensorBar(sPanel9), "ILProgressBar10");
    // The two audio bars are 6 px high and stacked in row 5.
    for (SegmentGauge* bar : {ILProgressBar8, ILProgressBar49}) bar->setFixedHeight(6);
    // Using the same blue for both colours keeps the storage bar one colour at any fill.
    ILProgressBar10->SetFirstColor(QColor(0x3a, 0x7b, 0xd5));
    ILProgressBar10->SetSecondColor(QColor(0x3a, 0x7b, 0xd5));

    grid->addWidget(sLabelFX8, 0, 0);
    grid->addWidget(sLabelFX16, 0, 1, 1, 3);
    grid->addWidget(sLabelFX9, 1, 0);
    grid->addWidget(sLabelFX17, 1, 1, 1, 3);
    grid->addWidget(sLabelFX10, 2, 0);
    grid->addWidget(sLabelFX18, 2, 1);
    grid->addWidget(ILProgressBar5, 2, 2, 1, 2);
    grid->addWidget(sLabelFX11, 3, 0);
    grid->addWidget(sLabelFX19, 3, 1);
    grid->addWidget(ILProgressBar6, 3, 2, 1, 2);
    grid->addWidget(sLabelFX12, 4, 0);
    grid->addWidget(sLabelFX20, 4, 1);
    grid->addWidget(ILProgressBar7, 4, 2);
    auto* stereo = new QHBoxLayout;
    stereo->setSpacing(4);
    stereo->addWidget(ILProgressBar12);
    stereo->addWidget(sLabelFX14);
    grid->addLayout(stereo, 4, 3);
    grid->addWidget(sLabelFX13, 5, 0);
    grid->addWidget(sLabelFX21, 5, 1);
    auto* audioBars = new QVBoxLayout;
    audioBars->setSpacing(2);
    audioBars->addWidget(ILProgressBar8);
    audioBars->addWidget(ILProgressBar49);
    grid->addLayout(audioBars, 5, 2, 1, 2);
    grid->addWidget(sLabelFX15, 6, 0);
    grid->addWidget(sLabelFX23, 6, 1);
    grid->addWidget(ILProgressBar10, 6, 2, 1, 2);
    grid->setColumnStretch(2, 1);
    // Row 7 stays empty and takes the spare height, which keeps rows 0..6 at the top.
    grid->setRowStretch(7, 1);
    body->addWidget(sPanel9);

    // RDS, stream format and ring fill.
    auto* middle = new QVBoxLayout;
    middle->setSpacing(6);
    OSTREL_CREATE(sPanel7, QFrame, sTabSheet1);
    sPanel7->setFrameShape(QFrame::StyledPanel);
    auto* rds = GridIn(sPanel7, 8, 4);
    OSTREL_CREATE(sLabel4, QLabel, sPanel7);
    sLabel4->setProperty("role", QStringLiteral("rdsps"));
    // The RDS text view is read-only, never takes focus, has no frame and no vertical scroll bar.
    // It gets the spare width and height of the RDS grid.
    OSTREL_CREATE(sMemo1, QPlainTextEdit, sPanel7);
    sMemo1->setReadOnly(true);
    sMemo1->setFocusPolicy(Qt::NoFocus);
    sMemo1->setFrameShape(QFrame::NoFrame);
    sMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rds->addWidget(FixedCaption(QStringLiteral("RDS PS:"), sPanel7), 0, 0);
    rds->addWidget(sLabel4, 0, 1);
    // Aligned to the top, so the caption stays beside the first line of text when the memo grows.
    rds->addWidget(FixedCaption(QStringLiteral("RDS RT:"), sPanel7), 1, 0, Qt::AlignTop);
    rds->addWidget(sMemo1, 1, 1);
    rds->setColumnStretch(1, 1);
    rds->setRowStretch(1, 1);
    middle->addWidget(sPanel7, 1);
    OSTREL_CREATE(sLabel3, QLabel, sTabSheet1);
    sLabel3->setProperty("role", QStringLiteral("format"));
    // With the Ignored horizontal policy the layout disregards the label's size hint, so a long
    // format text cannot widen the middle column.
    sLabel3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    middle->addWidget(sLabel3);
    // The ring fill bar hides its text, is 12 px high and starts at 0.
    OSTREL_CREATE(sProgressBar2, QProgressBar, sTabSheet1);
    sProgressBar2->setTextVisible(false);
    sProgressBar2->setFixedHeight(12);
    sProgressBar2->setValue(0);
    middle->addWidget(sProgressBar2);
    body->addLayout(middle, 1);

    // Level meters (left channel first) and the volume.
    auto* meters = new QFrame(sTabSheet1);
    meters->setObjectName(QStringLiteral("MetersPanel1"));
    meters->setFrameShape(QFrame::StyledPanel);
    auto* mgrid = GridIn(meters, 6, 4);
    // The left meter ILProgressBar4 sits in column 0 above "L", and the right meter ILProgressBar3
    // in column 1 above "R".
    ILProgressBar4 = Named(NewLevelMeter(meters, Qt::Vertical), "ILProgressBar4");
    ILProgressBar3 = Named(NewLevelMeter(meters, Qt::Vertical), "ILProgressBar3");
    OSTREL_CREATE(sTrackBar4, QSlider, Qt::Vertical, meters);
    // The range is 0..31, with tick marks every 4 steps on the right side.
    sTrackBar4->setRange(0, 31);
    sTrackBar4->setInvertedAppearance(true);  // the top is the loudest
    sTrackBar4->setTickPosition(QSlider::TicksRight);
    sTrackBar4->setTickInterval(4);
    mgrid->addWidget(ILProgressBar4, 0, 0, Qt::AlignHCenter);
    mgrid->addWidget(ILProgressBar3, 0, 1, Qt::AlignHCenter);
    // The slider spans both grid rows, beside the meters and their letters.
    mgrid->addWidget(sTrackBar4, 0, 2, 2, 1);
    mgrid->addWidget(FixedCaption(QStringLiteral("L"), meters), 1, 0, Qt::AlignHCenter);
    mgrid->addWidget(FixedCaption(QStringLiteral("R"), meters), 1, 1, Qt::AlignHCenter);
    body->addWidget(meters);
}
