// The archive page of the main window against the simulated device: a
// channel pressed on the page shows its tree, the disk line and the depth;
// folders are listed when clicked; a recording enables the playback buttons
// by its play list; the playing item is drawn blue and underlined; the depth
// is set; releasing the channel empties the page.
#include "archive_window_fixture.h"

#include "app/state/settings.h"
#include "app/widgets/channel_button.h"
#include "app/widgets/shadow_label.h"
#include "audio/archive_lister.h"
#include "devicelink/conn_device.h"
#include "platform/language.h"
#include "sim_process.h"
#include "test_files.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

QStringList ChildTexts(const QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
}

class ArchiveWindowTest : public ArchiveWindowFixture {
protected:
    void SetUp() override {
        ArchiveWindowFixture::SetUp();
        const QString root = dir_->filePath(QStringLiteral("device"));
        WriteFile(root + "/ARC/1/CONFIG.INI",
                  "[channel]\r\nmode=recorder\r\nname=Radio $chan\r\n[archive]\r\nstorage_time=90\r\n");
        WriteFile(root + "/REC/1/ARCLIST.XML", "<a/>");
        WriteFile(root + "/REC/1/notes.txt", "notes");
        WriteFile(root + "/REC/1/2024/10.mp3", QByteArray(2000, 'a'));
        WriteFile(root + "/REC/1/2024/11.mp3", "b");
        WriteFile(root + "/REC/1/2024/notes.txt", "c");
        WriteFile(root + "/REC/1/2024/ARCLIST.XML", "<a/>");
        WriteFile(root + "/REC/1/2024/10/07/08-00-00 Утро.mp3", "d");
        SimProcess::Options o;
        o.root = root;
        ASSERT_NO_FATAL_FAILURE(StartSim(o));
        Open();
    }

    // The same as a model index (what the item drawing is asked about).
    QModelIndex Index(const QStringList& texts) {
        const QAbstractItemModel* m = F().sTreeView1->model();
        QModelIndex index = m->index(0, 0);
        for (int i = 1; i < texts.size() && index.isValid(); ++i) {
            QModelIndex next;
            for (int row = 0; row < m->rowCount(index); ++row)
                if (m->index(row, 0, index).data().toString() == texts[i]) next = m->index(row, 0, index);
            index = next;
        }
        return index;
    }
};

TEST_F(ArchiveWindowTest, ChannelTreeDiskLineDepthAndFoldersOnDemand) {
    F().sButton1Click();
    ASSERT_TRUE(WaitUntil([&] { return F().sBitBtn1->isEnabled() && F().DeviceState.ConfigAccess; }, 8000));
    F().sPageControl1->setCurrentIndex(TOstrelForm::ArchivePage);
    ASSERT_NE(F().ArchiveLister, nullptr);
    EXPECT_EQ(F().StatusPoller, nullptr);
    EXPECT_TRUE(Buttons(false, false, false, false));
    ASSERT_TRUE(F().sBitBtn21->isEnabled());

    F().sBitBtn21->click();
    EXPECT_EQ(F().SelectedChannel, 1);
    ASSERT_TRUE(WaitUntil([&] { return Item({"[/]"}) && Item({"[/]"})->childCount() > 0; }, 5000));
    EXPECT_EQ(ChildTexts(Item({"[/]"})), (QStringList{"[2024]", "ARCLIST.XML", "notes.txt"}));
    EXPECT_TRUE(Item({"[/]"})->isExpanded());
    EXPECT_TRUE(F().sTreeView1->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return F().sEdit68->text() == QStringLiteral("90"); }, 5000));
    EXPECT_TRUE(F().sEdit68->isEnabled());
    EXPECT_TRUE(F().sBitBtn40->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return F().sLabelFX111->text().startsWith("Using disk space: "); }, 5000));
    EXPECT_TRUE(F().sLabelFX111->text().endsWith("%)")) << F().sLabelFX111->text().toStdString();

    // A folder that was never listed is asked for when it is clicked.
    Click(Item({"[/]", "[2024]"}));
    ASSERT_TRUE(WaitUntil([&] { return Item({"[/]", "[2024]"}) && Item({"[/]", "[2024]"})->childCount() > 0; }, 5000));
    EXPECT_EQ(sim_->RequestCount(5, "~/REC/1/2024"), 1);
    EXPECT_EQ(ChildTexts(Item({"[/]", "[2024]"})), (QStringList{"[10]", "10.mp3", "11.mp3", "notes.txt"}));
    EXPECT_TRUE(Item({"[/]", "[2024]"})->isExpanded());
    EXPECT_EQ(F().sTreeView1->currentItem(), Item({"[/]", "[2024]"}));
    EXPECT_EQ(F().ArchiveLister->CurrentPath, "/2024");

    // Recordings enable play and stop, and previous and next by the play list.
    Click(Item({"[/]", "[2024]", "10.mp3"}));
    EXPECT_TRUE(Buttons(false, true, true, true));
    Click(Item({"[/]", "[2024]", "11.mp3"}));
    EXPECT_TRUE(Buttons(true, true, true, false));
    EXPECT_EQ(F().ArchiveLister->PlayList(), (std::vector<std::string>{"10.mp3", "11.mp3"}));
    // A text file disables them while nothing plays.
    Click(Item({"[/]", "[2024]", "notes.txt"}));
    EXPECT_TRUE(Buttons(false, false, false, false));
    EXPECT_EQ(F().ArchiveLister->OtherFile, "/2024/notes.txt");

    // The click handler is not entered while it runs.
    F().sTreeView1->setProperty("Tag", 1);
    Click(Item({"[/]", "[2024]", "[10]"}));
    QTest::qWait(300);
    EXPECT_EQ(sim_->RequestCount(5, "~/REC/1/2024/10"), 0);
    F().sTreeView1->setProperty("Tag", 0);
    Click(Item({"[/]", "[2024]", "[10]"}));
    ASSERT_TRUE(WaitUntil([&] { return Item({"[/]", "[2024]", "[10]", "[07]"}) != nullptr; }, 5000));
    EXPECT_EQ(sim_->RequestCount(5, "~/REC/1/2024/10"), 1);
    EXPECT_EQ(F().sTreeView1->property("Tag").toInt(), 0);

    // The language switch writes the disk line again in the other language.
    ostrel::RussianUi = true;
    F().ApplyLanguage();
    EXPECT_TRUE(F().sLabelFX111->text().startsWith(QStringLiteral("Использование диска: ")));
    ostrel::RussianUi = false;
    F().ApplyLanguage();
    EXPECT_TRUE(F().sLabelFX111->text().startsWith("Using disk space: "));

    // Releasing the channel empties and disables the page.
    F().sBitBtn21->click();
    EXPECT_EQ(F().SelectedChannel, 0);
    EXPECT_EQ(F().sTreeView1->topLevelItemCount(), 0);
    EXPECT_FALSE(F().sTreeView1->isEnabled());
    EXPECT_FALSE(F().sEdit68->isEnabled());
    EXPECT_TRUE(F().sEdit68->text().isEmpty());
    EXPECT_TRUE(Buttons(false, false, false, false));
}

TEST_F(ArchiveWindowTest, PageShownWithAChannelSelectedListsItFirst) {
    F().sButton1Click();
    ASSERT_TRUE(WaitUntil([&] { return F().sBitBtn1->isEnabled(); }, 8000));
    F().sBitBtn1->click();  // on the sound page
    ASSERT_EQ(F().SelectedChannel, 1);
    const qsizetype before = sim_->Requests().size();
    F().sPageControl1->setCurrentIndex(TOstrelForm::ArchivePage);
    EXPECT_EQ(F().SelectedChannel, 1);
    EXPECT_TRUE(F().sBitBtn21->Down());
    ASSERT_TRUE(WaitUntil([&] { return Item({"[/]", "[2024]"}) != nullptr; }, 5000));
    // The listing, then the lister's poll pair at its next idle turn.
    ASSERT_TRUE(sim_->WaitForLog([&](const QList<QJsonObject>& log) {
        const QList<QJsonObject> r = SimProcess::Requests(log);
        for (qsizetype i = before; i + 2 < r.size(); ++i)
            if (r[i]["cmd"].toInt() == 5) return r[i + 2]["cmd"].toInt() == 11;
        return false;
    }, 3000));
    const QList<QJsonObject> r = sim_->Requests();
    qsizetype at = before;
    while (r[at]["cmd"].toInt() != 5) ++at;
    EXPECT_EQ(r[at]["name"].toString(), QStringLiteral("~/REC/1"));
    EXPECT_EQ(r[at + 1]["cmd"].toInt(), 3);
    EXPECT_EQ(r[at + 2]["len"].toInt(), 24);
    // Nothing of the status poller's runs on this page.
    EXPECT_EQ(F().StatusPoller, nullptr);
    for (qsizetype i = at; i < r.size(); ++i) EXPECT_NE(r[i]["cmd"].toInt(), 2) << i;
    EXPECT_EQ(F().LiveStream, nullptr);
}

TEST_F(ArchiveWindowTest, DepthApplySendsOnlyAnInteger) {
    F().sButton1Click();
    ASSERT_TRUE(WaitUntil([&] { return F().sBitBtn1->isEnabled() && F().DeviceState.ConfigAccess; }, 8000));
    F().sPageControl1->setCurrentIndex(TOstrelForm::ArchivePage);
    F().sBitBtn21->click();
    ASSERT_TRUE(WaitUntil([&] { return F().sEdit68->text() == QStringLiteral("90") && F().sBitBtn40->isEnabled(); },
                          5000));
    auto depthSets = [&] {
        QList<QJsonObject> sets;
        for (const QJsonObject& o : sim_->RequestsWith(11))
            if (o["len"].toInt() == 32) sets << o;
        return sets;
    };

    const qsizetype before = boxes_.size();  // the first show may have reported a missing sound device
    F().sEdit68->setText(QStringLiteral("3O"));
    F().sBitBtn40->click();
    ASSERT_EQ(boxes_.size(), before + 1);
    EXPECT_EQ(boxes_.back().text, QStringLiteral("'3O' is not a valid integer value"));
    EXPECT_EQ(boxes_.back().icon, ostrel::BoxIcon::Error);
    EXPECT_TRUE(depthSets().isEmpty());

    F().sEdit68->setText(QStringLiteral("30"));
    F().sBitBtn40->click();
    ASSERT_TRUE(sim_->WaitForLog([&](const QList<QJsonObject>&) { return !depthSets().isEmpty(); }, 3000));
    EXPECT_EQ(depthSets()[0]["channel"].toInt(), 0);
    EXPECT_EQ(depthSets()[0]["depth"].toInt(), 30);
    EXPECT_EQ(depthSets()[0]["check"].toString(), QStringLiteral("ok"));
    // One connection sends in order: a set for the refused text would be here before it.
    EXPECT_EQ(depthSets().size(), 1);
    // The device answers with every channel's depth; the lister shows it.
    ASSERT_TRUE(WaitUntil([&] { return F().ArchiveLister && F().ArchiveLister->ArchiveDays[0] == 30; }, 3000));
    EXPECT_EQ(F().sEdit68->text(), QStringLiteral("30"));
    EXPECT_EQ(boxes_.size(), before + 1);
}

TEST_F(ArchiveWindowTest, PlayingRecordingIsDrawnBlueAndUnderlined) {
    ASSERT_NO_FATAL_FAILURE(OpenYear(QStringLiteral("10.mp3")));

    struct Case {
        QStringList item;
        bool playing;
    } cases[] = {
        {{"[/]", "[2024]", "10.mp3"}, true},
        {{"[/]", "[2024]", "11.mp3"}, false},
        {{"[/]", "notes.txt"}, false},
        {{"[/]", "[2024]"}, false},  // a node with children is drawn as it is
    };
    F().ArchivePlayingPath = "/2024/10.mp3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.join('/').toStdString());
        const QModelIndex index = Index(c.item);
        ASSERT_TRUE(index.isValid());
        QFont font;
        QColor colour = Qt::darkGreen;
        EXPECT_EQ(F().sTreeView1CustomDrawItem(index, font, colour), c.playing);
        EXPECT_EQ(font.underline(), c.playing);
        EXPECT_EQ(colour, c.playing ? QColor(0, 0, 255) : QColor(Qt::darkGreen));
    }
    // Once nothing plays every item is drawn black.
    F().ArchivePlayingPath.clear();
    QFont font;
    QColor colour = Qt::darkGreen;
    EXPECT_FALSE(F().sTreeView1CustomDrawItem(Index({"[/]", "[2024]", "10.mp3"}), font, colour));
    EXPECT_EQ(colour, QColor(Qt::black));
    EXPECT_FALSE(font.underline());
    // On screen, through the window's style sheet: blue text on the playing
    // item's line only.
    F().ArchivePlayingPath = "/2024/10.mp3";
    auto blueIn = [&](QTreeWidgetItem* item) {
        const QImage shot = F().sTreeView1->viewport()->grab().toImage();
        const QRect r = F().sTreeView1->visualItemRect(item);
        int blue = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                blue += c.blue() > 200 && c.red() < 80 && c.green() < 80;
            }
        return blue;
    };
    EXPECT_GT(blueIn(Item({"[/]", "[2024]", "10.mp3"})), 10);
    EXPECT_EQ(blueIn(Item({"[/]", "[2024]", "11.mp3"})), 0);
    F().ArchivePlayingPath.clear();
    EXPECT_EQ(blueIn(Item({"[/]", "[2024]", "10.mp3"})), 0);
}

}  // namespace
