// A channel button: a checkable button whose pressed state only the program
// sets. A click runs the click handler and leaves the state alone. The eight
// buttons of a row share its width; a caption longer than its button is
// shown cut with "..." and whole in the tool tip.
#pragma once

#include <QPushButton>

namespace ostrel {

class ChannelButton : public QPushButton {
    Q_OBJECT
public:
    ChannelButton(int tag, QWidget* parent = nullptr);

    // The channel index 0..7.
    int Tag() const { return tag_; }

    bool Down() const { return isChecked(); }
    void SetDown(bool down) { setChecked(down); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int tag_;
};

}  // namespace ostrel
