// Tuning sub-page 1, "Encoder/sensors": the channel's encoder and the
// thresholds of its sensor detectors.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace ostrel {
// These helpers are defined elsewhere in the ostrel namespace. The ftp sub-page declares the same
// two builders it uses.
QLabel* NewSelectChannelHint(QWidget* parent);
QFrame* NewBevel(QWidget* parent);
QSpinBox* NewSpin(QWidget* parent, int maximum);
}  // namespace ostrel

// Builds sTabSheet7 as a column: the channel hint, then a row holding the encoder bevel and the
// sensor bevel, with a stretch below that keeps both at the top.
void TOstrelForm::BuildEncoderSubPage() {
    using namespace ostrel;
    QWidget* page = sTabSheet7;
    auto* column = ColumnIn(page, 6, 4);
    sLabel65 = Named(NewSelectChannelHint(page), "sLabel65");
    column->addWidget(sLabel65);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);
    column->addStretch(1);

    // Encoder.
    sBevel48 = Named(NewBevel(page), "sBevel48");
    {
        auto* g = GridIn(sBevel48, 8, 4);
        OSTREL_CREATE(sLabel7, QLabel, QStringLiteral("Gain:"), sBevel48);
        OSTREL_CREATE(sEdit2, QLineEdit, sBevel48);
        OSTREL_CREATE(sLabel8, QLabel, QStringLiteral("Encoder:"), sBevel48);
        OSTREL_CREATE(sComboBox3, QComboBox, sBevel48);
        // Index 0 is mp3, 1 is ogg and 2 is aac; anything that reads the index depends on this
        // order.
        sComboBox3->addItems({QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("aac")});
        OSTREL_CREATE(sLabel9, QLabel, QStringLiteral("Samplerate:"), sBevel48);
        OSTREL_CREATE(sComboBox4, QComboBox, sBevel48);
        // Sample rates are listed as text, in ascending order from 16000 to 48000.
        sComboBox4->addItems({QStringLiteral("16000"), QStringLiteral("22050"), QStringLiteral("24000"),
                              QStringLiteral("32000"), QStringLiteral("44100"), QStringLiteral("48000")});
        OSTREL_CREATE(sLabel10, QLabel, QStringLiteral("Bitrate:"), sBevel48);
        OSTREL_CREATE(sComboBox5, QComboBox, sBevel48);
        // Ten bitrate values, rising from 24 to 128.
        sComboBox5->addItems({QStringLiteral("24"), QStringLiteral("32"), QStringLiteral("40"), QStringLiteral("48"),
                              QStringLiteral("56"), QStringLiteral("64"), QStringLiteral("80"), QStringLiteral("96"),
                              QStringLiteral("112"), QStringLiteral("128")});
        OSTREL_CREATE(sCheckBox2, QCheckBox, QStringLiteral("Stereo"), sBevel48);
        g->addWidget(sLabel7, 0, 0);
        g->addWidget(sEdit2, 0, 1);
        g->addWidget(sLabel8, 1, 0);
        g->addWidget(sComboBox3, 1, 1);
        g->addWidget(sLabel9, 2, 0);
        g->addWidget(sComboBox4, 2, 1);
        g->addWidget(sLabel10, 3, 0);
        g->addWidget(sComboBox5, 3, 1);
        g->addWidget(sCheckBox2, 4, 1);
        // Column 1 is at least 110 pixels wide, so the combos do not shrink below their longest
        // entry.
        g->setColumnMinimumWidth(1, 110);
        // Row 5 is empty and takes the spare height, keeping the five rows above it at the top.
        g->setRowStretch(5, 1);
    }
    row->addWidget(sBevel48);

    // Sensor detectors: a threshold and an "Enabled" box per sensor, then the
    // two times.
    sBevel49 = Named(NewBevel(page), "sBevel49");
    {
        auto* g = GridIn(sBevel49, 8, 4);
        OSTREL_CREATE(sLabel11, QLabel, QStringLiteral("RSSI:"), sBevel49);
        OSTREL_CREATE(sLabel12, QLabel, QStringLiteral("SNR:"), sBevel49);
        OSTREL_CREATE(sLabel13, QLabel, QStringLiteral("Pilot:"), sBevel49);
        OSTREL_CREATE(sLabel14, QLabel, QStringLiteral("Audio:"), sBevel49);
        // Each threshold spin box has an upper bound of 100.
        sSpinEdit2 = Named(NewSpin(sBevel49, 100), "sSpinEdit2");
        sSpinEdit3 = Named(NewSpin(sBevel49, 100), "sSpinEdit3");
        sSpinEdit4 = Named(NewSpin(sBevel49, 100), "sSpinEdit4");
        sSpinEdit5 = Named(NewSpin(sBevel49, 100), "sSpinEdit5");
        OSTREL_CREATE(sCheckBox4, QCheckBox, QStringLiteral("Enabled"), sBevel49);
        OSTREL_CREATE(sCheckBox5, QCheckBox, QStringLiteral("Enabled"), sBevel49);
        OSTREL_CREATE(sCheckBox6, QCheckBox, QStringLiteral("Enabled"), sBevel49);
        OSTREL_CREATE(sCheckBox7, QCheckBox, QStringLiteral("Enabled"), sBevel49);
        // The three arrays must stay in the same order. Row i pairs a label, a spin box and a
        // check box: row 0 is RSSI with sSpinEdit2 and sCheckBox4, and row 3 is Audio with
        // sSpinEdit5 and sCheckBox7.
        QLabel* names[] = {sLabel11, sLabel12, sLabel13, sLabel14};
        QSpinBox* values[] = {sSpinEdit2, sSpinEdit3, sSpinEdit4, sSpinEdit5};
        QCheckBox* enabled[] = {sCheckBox4, sCheckBox5, sCheckBox6, sCheckBox7};
        for (int i = 0; i < 4; ++i) {
            g->addWidget(names[i], i, 0);
            g->addWidget(values[i], i, 1);
            g->addWidget(enabled[i], i, 2);
        }
        OSTREL_CREATE(sLabel16, QLabel, QStringLiteral("Response time (sec):"), sBevel49);
        OSTREL_CREATE(sLabel17, QLabel, QStringLiteral("Recovery time (sec):"), sBevel49);
        sSpinEdit6 = Named(NewSpin(sBevel49, 100), "sSpinEdit6");
        sSpinEdit7 = Named(NewSpin(sBevel49, 100), "sSpinEdit7");
        // The two times take rows 4 and 5, right after the four sensor rows, and have no Enabled
        // box.
        g->addWidget(sLabel16, 4, 0);
        g->addWidget(sSpinEdit6, 4, 1);
        g->addWidget(sLabel17, 5, 0);
        g->addWidget(sSpinEdit7, 5, 1);
        // Column 3 holds nothing and absorbs the spare width, keeping the three used columns
        // packed to the left.
        g->setColumnStretch(3, 1);
    }
    // Factor 1 gives the sensor bevel all the spare width in the row; the encoder bevel keeps its
    // natural size.
    row->addWidget(sBevel49, 1);
}
