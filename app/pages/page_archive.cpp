// Page 2, archive: the channel's recordings as a tree, playback of one
// recording, seek, save, disk usage and the archive depth.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"
#include "app/window/ui_texts.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/file_dialog.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"
#include "audio/archive_lister.h"
#include "audio/archive_player.h"
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "platform/language.h"
#include "platform/notifier.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTreeWidget>

#include <algorithm>

namespace ostrel {
SegmentGauge* NewLevelMeter(QWidget* parent, Qt::Orientation orientation);
ShadowLabel* NewValueLabel(QWidget* parent);
ShadowLabel* NewCaptionLabel(const QString& text, QWidget* parent);
}  // namespace ostrel

namespace {
constexpr ostrel::TextTwin kNotAnInteger{"'%1' is not a valid integer value",
                                         "'%1' не является правильным целым значением"};

// The seek bar: a press on the groove moves the handle there and holds it,
// as a press on the handle does, so that the release seeks to that place.
class SeekSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    // A press off the handle first moves the value to the pressed point, so the handle lies under
    // the cursor when the base handler runs; the base handler then takes it as a press on the
    // handle, emits sliderPressed and later sliderReleased. Example: groove 200 px, handle 20 px,
    // range 0..900, press 110 px into the groove: span 180, x 100, value 100 * 900 / 180 = 500.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && isEnabled()) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
            if (!handle.contains(event->position().toPoint())) {
                const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
                // The span is the travel of the handle's left edge along the groove, kept at least
                // 1 px.
                const int span = std::max(1, groove.width() - handle.width());
                // Half the handle is taken off so that the handle's centre, not its left edge,
                // lands under the cursor.
                const int x = event->position().toPoint().x() - groove.x() - handle.width() / 2;
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, option.upsideDown));
            }
        }
        // Called for every button and state, so right presses and presses on a disabled bar keep
        // the slider's own behaviour.
        QSlider::mousePressEvent(event);
    }
};
}  // namespace

// Builds the archive page: eight channel buttons, then a row with the tree, the player panel and
// the meter panel. All handlers are connected last, after every widget they touch exists.
void TOstrelForm::BuildArchivePage() {
    using namespace ostrel;
    auto* page = ColumnIn(sTabSheet3, 6, 6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    // Pointers to the members, so that the loop assigns the form's own fields; index k gives
    // channel button k named sBitBtn(21 + k).
    ChannelButton** mirrors[] = {&sBitBtn21, &sBitBtn22, &sBitBtn23, &sBitBtn24,
                                 &sBitBtn25, &sBitBtn26, &sBitBtn27, &sBitBtn28};
    for (int k = 0; k < 8; ++k) {
        *mirrors[k] = Named(new ChannelButton(k, sTabSheet3), qPrintable(QStringLiteral("sBitBtn%1").arg(21 + k)));
        (*mirrors[k])->SetCaptionLines(2);
        buttons->addWidget(*mirrors[k]);
    }
    page->addLayout(buttons);

    auto* body = new QHBoxLayout;
    body->setSpacing(6);
    page->addLayout(body, 1);

    // Stays disabled until ShowArchiveTree fills it.
    OSTREL_CREATE(sTreeView1, QTreeWidget, sTabSheet3);
    sTreeView1->setHeaderHidden(true);
    sTreeView1->setIndentation(19);
    sTreeView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sTreeView1->setFixedWidth(280);
    // Long recording names are shown whole; the tree scrolls sideways.
    sTreeView1->header()->setStretchLastSection(false);
    sTreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    sTreeView1->setEnabled(false);
    body->addWidget(sTreeView1);

    auto* player = new QFrame(sTabSheet3);
    player->setObjectName(QStringLiteral("PlayerPanel"));
    player->setFrameShape(QFrame::StyledPanel);
    auto* column = ColumnIn(player, 8, 6);
    sLabelFX114 = Named(NewValueLabel(player), "sLabelFX114");
    sLabelFX112 = Named(NewValueLabel(player), "sLabelFX112");
    // Ignored width: a long path or message is cut instead of widening the player panel.
    for (ShadowLabel* l : {sLabelFX114, sLabelFX112}) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The format line also carries download failures and "not playable" from the player's hooks.
    sLabelFX112->setProperty("role", QStringLiteral("format"));
    column->addWidget(sLabelFX114);
    column->addWidget(sLabelFX112);

    auto* seek = new QHBoxLayout;
    // Its range is in KiB and is raised by the player's DownloadShown hook as the download grows;
    // it is enabled only through SeekEnabled.
    OSTREL_CREATE(sTrackBar1, SeekSlider, Qt::Horizontal, player);
    sTrackBar1->setTickPosition(QSlider::NoTicks);
    sTrackBar1->setEnabled(false);
    sLabelFX116 = Named(NewValueLabel(player), "sLabelFX116");
    sLabelFX116->setText(QStringLiteral("00:00:00"));
    seek->addWidget(sTrackBar1, 1);
    seek->addWidget(sLabelFX116);
    column->addLayout(seek);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(4);
    // Each transport button starts disabled; UpdatePlaybackButtons, StartArchivePlayer and the
    // player's hooks enable them.
    auto iconButton = [&](QPushButton*& member, const char* name, const char* icon, const QString& tip) {
        member = Named(new QPushButton(player), name);
        member->setIcon(QIcon(QString::fromLatin1(icon)));
        member->setIconSize(QSize(18, 18));
        member->setFixedSize(38, 30);
        member->setToolTip(tip);
        member->setEnabled(false);
        transport->addWidget(member);
    };
    iconButton(sBitBtn9, "sBitBtn9", ":/icons/previous.png", QString());
    iconButton(sBitBtn10, "sBitBtn10", ":/icons/play.png", QString());
    iconButton(sBitBtn11, "sBitBtn11", ":/icons/stop.png", QString());
    iconButton(sBitBtn12, "sBitBtn12", ":/icons/next.png", QString());
    transport->addSpacing(8);
    iconButton(sBitBtn39, "sBitBtn39", ":/icons/save.png", QString());
    transport->addSpacing(8);
    // Download progress of the recording that plays; DownloadShown sets its range, Cleared resets
    // it to 0..1.
    OSTREL_CREATE(sGauge1, QProgressBar, player);
    sGauge1->setFormat(QStringLiteral("%p%"));
    sGauge1->setValue(0);
    transport->addWidget(sGauge1, 1);
    column->addLayout(transport);
    column->addStretch(1);

    sLabelFX111 = Named(NewValueLabel(player), "sLabelFX111");
    sLabelFX111->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(sLabelFX111);
    auto* depth = new QHBoxLayout;
    sLabelFX115 = Named(NewCaptionLabel(QStringLiteral("Archive depth (days):"), player), "sLabelFX115");
    // The shown "12" is only a placeholder; ShowArchiveDepths writes the channel's depth and
    // enables the editor and Apply.
    OSTREL_CREATE(sEdit68, QLineEdit, QStringLiteral("12"), player);
    sEdit68->setFixedWidth(60);
    sEdit68->setEnabled(false);
    OSTREL_CREATE(sBitBtn40, QPushButton, QStringLiteral("Apply"), player);
    sBitBtn40->setIcon(QIcon(QStringLiteral(":/icons/apply.png")));
    sBitBtn40->setEnabled(false);
    depth->addWidget(sLabelFX115);
    depth->addWidget(sEdit68);
    depth->addWidget(sBitBtn40);
    depth->addStretch(1);
    column->addLayout(depth);
    body->addWidget(player, 1);

    // Level meters (left channel first) and the volume.
    auto* meters = new QFrame(sTabSheet3);
    meters->setObjectName(QStringLiteral("MetersPanel2"));
    meters->setFrameShape(QFrame::StyledPanel);
    auto* mgrid = GridIn(meters, 6, 4);
    // The left meter (ILProgressBar2) takes column 0 under "L", the right one column 1 under "R".
    ILProgressBar2 = Named(NewLevelMeter(meters, Qt::Vertical), "ILProgressBar2");
    ILProgressBar1 = Named(NewLevelMeter(meters, Qt::Vertical), "ILProgressBar1");
    OSTREL_CREATE(sTrackBar2, QSlider, Qt::Vertical, meters);
    sTrackBar2->setRange(0, 31);
    // With inverted appearance the vertical bar draws 0 at the top and 31 at the bottom; it spans
    // both grid rows beside meters and captions.
    sTrackBar2->setInvertedAppearance(true);
    sTrackBar2->setTickPosition(QSlider::TicksRight);
    sTrackBar2->setTickInterval(4);
    mgrid->addWidget(ILProgressBar2, 0, 0, Qt::AlignHCenter);
    mgrid->addWidget(ILProgressBar1, 0, 1, Qt::AlignHCenter);
    mgrid->addWidget(sTrackBar2, 0, 2, 2, 1);
    mgrid->addWidget(FixedCaption(QStringLiteral("L"), meters), 1, 0, Qt::AlignHCenter);
    mgrid->addWidget(FixedCaption(QStringLiteral("R"), meters), 1, 1, Qt::AlignHCenter);
    body->addWidget(meters);

    // Sets the tree's drawing delegate and its click, double-click and selection handlers.
    ConnectArchiveHandlers();
    for (auto [button, handler] : {std::pair{sBitBtn9, &TOstrelForm::sBitBtn9Click},
                                   std::pair{sBitBtn10, &TOstrelForm::sBitBtn10Click},
                                   std::pair{sBitBtn11, &TOstrelForm::sBitBtn11Click},
                                   std::pair{sBitBtn12, &TOstrelForm::sBitBtn12Click},
                                   std::pair{sBitBtn39, &TOstrelForm::sBitBtn39Click},
                                   std::pair{sBitBtn40, &TOstrelForm::sBitBtn40Click}})
        connect(button, &QPushButton::clicked, this, handler);
    // A groove press emits valueChanged first, while Tag is still 0, so sTrackBar1Change sets the
    // target without the time text; sliderPressed then pauses, sets Tag to 1 and runs the change
    // again.
    connect(sTrackBar1, &QSlider::sliderPressed, this, &TOstrelForm::sTrackBar1MouseDown);
    connect(sTrackBar1, &QSlider::valueChanged, this, &TOstrelForm::sTrackBar1Change);
    connect(sTrackBar1, &QSlider::sliderReleased, this, &TOstrelForm::sTrackBar1MouseUp);
}

// Any earlier dialog is deleted first, so repeated calls keep a single one; deleting a null
// pointer does nothing.
void TOstrelForm::MakeSaveDialog() {
    delete SaveDialog1;
    OSTREL_CREATE(SaveDialog1, ostrel::FileDialog, this);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    // With this option off, the dialog asks before an existing file is overwritten.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
}

// Clears the tree, the depth editor and the path and format lines; focus goes to the first pressed
// archive channel button, and the loop stops there.
void TOstrelForm::ResetArchivePage() {
    sTreeView1->clear();
    sEdit68->setEnabled(false);
    sEdit68->clear();
    sBitBtn40->setEnabled(false);
    sLabelFX112->clear();
    sLabelFX114->clear();
    for (int k = 0; k < 8; ++k) {
        ostrel::ChannelButton* b = ArchiveButton(k);
        if (b->Down()) {
            b->setFocus();
            break;
        }
    }
}

// Play and Stop are enabled for a recording; the save button is not touched here.
void TOstrelForm::UpdatePlaybackButtons(ostrel::SelectKind kind) {
    switch (kind) {
        case ostrel::SelectKind::AudioFile:
            // Previous and next step through the folder of the recording
            // that plays, while one plays.
            if (ArchivePlayer) {
                // The player's play list is the one it started with, so stepping follows its own
                // folder even if the tree's selection has moved elsewhere.
                sBitBtn9->setEnabled(ostrel::HasPrevInPlayList(ArchivePlayer->PlayList, ArchivePlayer->DisplayPath));
                sBitBtn12->setEnabled(ostrel::HasNextInPlayList(ArchivePlayer->PlayList, ArchivePlayer->DisplayPath));
            } else {
                sBitBtn9->setEnabled(ArchiveLister && ArchiveLister->HasPrevFile());
                sBitBtn12->setEnabled(ArchiveLister && ArchiveLister->HasNextFile());
            }
            sBitBtn10->setEnabled(true);
            sBitBtn11->setEnabled(true);
            break;
        case ostrel::SelectKind::NeedsListing:
        case ostrel::SelectKind::OtherFile:
            // A recording that plays keeps its buttons.
            if (ArchivePlayer) return;
            // Only the four transport buttons are disabled; any kind not listed leaves every
            // button as it is.
            for (QPushButton* b : {sBitBtn9, sBitBtn10, sBitBtn11, sBitBtn12}) b->setEnabled(false);
            break;
    }
}

// days holds one depth per channel; channel 1..8 maps to index 0..7, so SelectedChannel 3 shows
// days[2]. Nothing happens while another page is shown.
void TOstrelForm::ShowArchiveDepths(const std::array<int32_t, 8>& days) {
    if (SelectedChannel < 1 || SelectedChannel > 8 || sPageControl1->currentIndex() != ArchivePage) return;
    sEdit68->setText(QString::number(days[size_t(SelectedChannel - 1)]));
    // Without configuration access the value is shown, but the editor and Apply keep their earlier
    // state.
    if (DeviceState.ConfigAccess) {
        sEdit68->setEnabled(true);
        sBitBtn40->setEnabled(true);
    }
}

// Sends the typed archive depth for the selected channel over the main connection.
void TOstrelForm::sBitBtn40Click() {
    if (!MainConnection) return;
    const QString text = sEdit68->text();
    bool ok = false;
    // Spaces around the number are dropped and only base 10 is accepted: " 30 " gives 30, "30d"
    // and "0x1E" fail.
    const int days = text.trimmed().toInt(&ok, 10);
    if (!ok) {
        // The message quotes the text as typed, spaces included.
        ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), kNotAnInteger.Pick().arg(text),
                               ostrel::BoxIcon::Error);
        return;
    }
    // Without a selected channel there is no depth to set.
    std::optional<ostrel::RequestPacket> request = ostrel::RequestPacket::ArchiveDepthSet(SelectedChannel - 1, days);
    if (!request) return;
    // The packet is scrambled in place before it is sent; nothing is sent when the connection is
    // down.
    request->Scramble();
    MainConnection->SendIfConnected(*request);
}
