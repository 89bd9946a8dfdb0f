// The About box: the program's name and version, and the ownership line.
#pragma once

#include <QDialog>

#include <array>

class QFrame;
class QLabel;
class QPushButton;

namespace ostrel {

// Four version numbers from "major.minor.release[.build]"; 3.0.0.0 when the
// text is not such a version.
std::array<int, 4> ParseProgramVersion(const char* text);

// "<caption> (version: a.b.c.d)" / "<caption> (версия: a.b.c.d)" by RussianUi.
QString ProductLine(const QString& mainCaption, const std::array<int, 4>& version);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner);

    QFrame* Panel1 = nullptr;
    QLabel* sImage1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Copyright = nullptr;
    QPushButton* sButton1 = nullptr;

private:
    void FormCreate(QWidget* owner);
    void sButton1Click();
};

}  // namespace ostrel
