// What the window paints while a device is connected and nothing plays: only
// the controls whose shown value changed. A control repainted without a
// change costs the processor for nothing, all day long.
#include "pump.h"
#include "widget_paints.h"
#include "window_fixture.h"

#include "app/state/status_poller.h"
#include "app/window/form_audio.h"
#include "app/widgets/segment_gauge.h"
#include "app/widgets/shadow_label.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Counts the paint events of every widget while it is installed, and the
// largest area the window itself was asked to paint at once.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    int Of(const QWidget* w) const { return counts_.value(w); }
    qint64 LargestWindowArea() const { return largest_; }
    std::string Report() const {
        QString out;
        for (auto it = counts_.constBegin(); it != counts_.constEnd(); ++it)
            out += QStringLiteral("%1=%2 ").arg(it.key()->objectName()).arg(it.value());
        return out.toStdString();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint || !o->isWidgetType()) return false;
        ++counts_[static_cast<QWidget*>(o)];
        if (o == window_) {
            const QRect r = static_cast<QPaintEvent*>(e)->region().boundingRect();
            largest_ = std::max(largest_, qint64(r.width()) * r.height());
        }
        return false;
    }

private:
    const QWidget* window_;
    QHash<const QWidget*, int> counts_;
    qint64 largest_ = 0;
};

class RepaintTest : public SimWindowTest {};

TEST_F(RepaintTest, ConnectedAndSilentRepaintsOnlyWhatChanged) {
    StartSim();
    TOstrelForm& form = Open();
    form.sButton1->click();
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text().startsWith(QStringLiteral("Connected to")); }, 5000));
    // The first replies have filled the page.
    ASSERT_TRUE(WaitUntil([&] { return form.StatusPoller && form.StatusPoller->RepliesHandled() >= 3; }, 5000));
    // Settled: two more replies shown after the page was first painted full.
    ASSERT_TRUE(WaitUntil([&] { return form.StatusPoller->RepliesHandled() >= 5; }, 5000));

    PaintCounter paints(&form);
    // Three seconds of status replies: the device clock, at least, moves.
    PumpFor(3000);
    EXPECT_GT(paints.Of(form.sLabelFX16), 0) << "the clock line was not repainted: " << paints.Report();

    // Controls whose shown value stays as it was while nothing plays.
    for (QWidget* still : {static_cast<QWidget*>(form.sButton1), static_cast<QWidget*>(form.sPageControl1->tabBar()),
                           static_cast<QWidget*>(form.sComboBox1), static_cast<QWidget*>(form.ILProgressBar1),
                           static_cast<QWidget*>(form.ILProgressBar2), static_cast<QWidget*>(form.sProgressBar2),
                           static_cast<QWidget*>(form.sTrackBar4)})
        EXPECT_EQ(paints.Of(still), 0) << still->objectName().toStdString() << ": " << paints.Report();
    // Nothing asks for the page as a whole: a changed line repaints its
    // own place (a tenth of the window at most).
    const qint64 window = qint64(form.width()) * form.height();
    EXPECT_LT(paints.LargestWindowArea(), window / 10) << paints.Report();
}

class MeterTimerTest : public WindowTest {};

TEST_F(MeterTimerTest, RunsFromTheFirstSamplesUntilTheBarsAreBackAtZero) {
    TOstrelForm& form = Open();
    ostrel::FormAudio& audio = form.Audio();
    auto* meters = audio.findChild<QTimer*>(QStringLiteral("MeterTimer"));
    ASSERT_NE(meters, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !meters->isActive(); }, 1000)) << "nothing plays, yet the meters are animated";

    // Samples into the ring start the animation...
    std::vector<int16_t> loud(2 * 4096, 12000);
    StreamFormat format{};
    format.Channels = 2;
    format.SampleRate = 44100;
    format.Changed = 1;
    audio.Playback.OnDecodedPcm(loud.data(), int32_t(loud.size()), &format);
    EXPECT_TRUE(meters->isActive());
    ASSERT_TRUE(WaitUntil([&] { return form.sProgressBar2->value() > 0; }, 2000));

    // ...and once playback has stopped and every bar shows what it is left
    // at, it ends.
    audio.Playback.StopPlayback(1);
    audio.Playback.SetFillBarPosition(0);
    ASSERT_TRUE(WaitUntil([&] { return !meters->isActive(); }, 2000));
    EXPECT_EQ(form.sProgressBar2->value(), 0);
}

// A level meter moves at every tick of the meters while sound plays: each
// move repaints only the cells that change, and a move within a cell none.
TEST(LevelMeterRepaint, OnlyTheCellsThatChangeAreRepainted) {
    QWidget top;
    auto* meter = new ostrel::SegmentGauge(Qt::Vertical, &top);
    meter->SetMaximum(100);
    meter->SetThreshold(80);
    meter->SetBlocks(true);
    // 200 pixels of scale inside the frame: 2 pixels a unit, a cell of 4
    // pixels every 2 units.
    meter->setGeometry(0, 0, 12, 204);
    top.resize(20, 210);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    WidgetPaints paints(meter);
    meter->SetValue(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.areas.isEmpty(); }, 5000));
    paints.areas.clear();

    // A move within a cell asks for no repaint: had it asked, the repaint
    // of the next move would cover its place too.
    const struct {
        int value;
        int cellsChanged;  // 0: none
    } steps[] = {{50, 0}, {51, 1}, {52, 0}, {60, 4}, {40, 10}, {41, 1}, {42, 0}, {0, 21}};
    int repaints = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        meter->SetValue(s.value);
        if (s.cellsChanged == 0) continue;
        ++repaints;
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints.areas.size() >= repaints; }, 5000));
        EXPECT_EQ(paints.areas.size(), repaints);
        const QRect area = paints.areas.back();
        EXPECT_EQ(area.width(), meter->width() - 4);
        EXPECT_EQ(area.height(), 4 * s.cellsChanged);
    }

    // Lit cells are whole: 13 units are 26 pixels, whose nearest cell
    // boundary is 28, so the seventh cell (pixels 24 to 26) is drawn to its
    // end and the eighth (from 28) stays dark.
    meter->SetValue(13);
    QCoreApplication::processEvents();
    const QImage img = meter->grab().toImage();
    const int base = meter->height() - 3;  // the row of the scale's pixel 0
    EXPECT_GT(img.pixelColor(6, base - 26).green(), 100) << "a cell cut short";
    EXPECT_LT(img.pixelColor(6, base - 28).green(), 80);
}

}  // namespace
