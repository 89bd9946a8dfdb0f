// The text viewer: its font and scroll bars, and its place and size kept in
// [view] of the settings file.
#include "window_fixture.h"

#include "app/dialogs/text_viewer.h"
#include "platform/profile.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>

using ostrel::TForm3;

// Text in a monospace font advances equally for "iiii" and "MMMM". When the widths differ, the
// streamed family name shows which font was actually picked.
TEST_F(WindowTest, ViewerUsesAMonospaceFontAndBothScrollBars) {
    TForm3 viewer(nullptr);
    const QFont font = viewer.Memo1->font();
    EXPECT_EQ(font.pixelSize(), 13);
    const QFontMetrics metrics(font);
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("MMMM")))
        << QFontInfo(font).family().toStdString();
    EXPECT_EQ(viewer.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(viewer.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(viewer.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The viewer stays editable and offers maximize but not minimize.
    EXPECT_FALSE(viewer.Memo1->isReadOnly());
    EXPECT_FALSE(viewer.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(viewer.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(WindowTest, ViewerPlaceIsReadOnShowAndWrittenOnClose) {
    // A fresh settings file: 50, 50, 650 x 450.
    {
        TForm3 viewer(nullptr);
        viewer.show();
        // Lets the show finish placing the window before its position and size are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(viewer.pos(), QPoint(50, 50));
        EXPECT_EQ(viewer.size(), QSize(650, 450));
        viewer.move(120, 90);
        viewer.resize(700, 500);
        QCoreApplication::processEvents();
        // Closing writes the place into [view]. move(120, 90) becomes Left 120 and Top 90, and
        // resize(700, 500) becomes Width 700 and Height 500.
        viewer.close();
    }
    const QString file = SettingsFile();
    EXPECT_EQ(ostrel::profile::GetInt(file, "view", "Top", 0), 90);
    EXPECT_EQ(ostrel::profile::GetInt(file, "view", "Left", 0), 120);
    EXPECT_EQ(ostrel::profile::GetInt(file, "view", "Height", 0), 500);
    EXPECT_EQ(ostrel::profile::GetInt(file, "view", "Width", 0), 700);
    // The next viewer opens where the last one closed; Escape closes it too.
    {
        TForm3 viewer(nullptr);
        viewer.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(viewer.pos(), QPoint(120, 90));
        EXPECT_EQ(viewer.size(), QSize(700, 500));
        viewer.move(10, 20);
        QCoreApplication::processEvents();
        // reject, the Escape path, stores the place as well. Only the move changed here, so the
        // test checks Top 20 and Left 10.
        viewer.reject();
    }
    EXPECT_EQ(ostrel::profile::GetInt(file, "view", "Top", 0), 20);
    EXPECT_EQ(ostrel::profile::GetInt(file, "view", "Left", 0), 10);
}
