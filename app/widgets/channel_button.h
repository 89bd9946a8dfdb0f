// A channel button: a checkable button whose pressed state only the program
// sets. A click runs the click handler and leaves the state alone. The eight
// buttons of a row share its width; a row of narrow buttons gives each room
// for a caption on two lines, broken between words, so that names such as
// "Classic FM [ogg]" show whole. Only a caption that fits nowhere is cut
// with "…", and then shown whole in the tool tip.
#pragma once

#include <QPushButton>

class QFontMetrics;

namespace ostrel {

class ChannelButton : public QPushButton {
    Q_OBJECT
public:
    ChannelButton(int tag, QWidget* parent = nullptr);

    // The channel index 0..7.
    int Tag() const { return tag_; }

    bool Down() const { return isChecked(); }
    void SetDown(bool down) { setChecked(down); }

    // Lines the caption may take (1 or 2); the button is as tall as they need.
    void SetCaptionLines(int lines);
    int CaptionLines() const { return lines_; }

    // The caption as drawn in `width` pixels on at most `lines` lines: whole
    // on one line when it fits; else broken at the last space that lets a
    // line fit (inside a word only where no space does); what is left for
    // the last line is cut with "…" when it does not fit.
    struct FittedCaption {
        QString Text;  // lines joined by "\n"
        bool Cut = false;
    };
    static FittedCaption FitCaption(const QString& text, const QFontMetrics& metrics, int width, int lines);

    // The caption as the button draws it now.
    FittedCaption Shown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int CaptionWidth() const;

    int tag_;
    int lines_ = 1;
};

}  // namespace ostrel
