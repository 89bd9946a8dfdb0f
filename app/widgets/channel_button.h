// A channel button: a checkable button whose pressed state only the program
// sets. A click runs the click handler and leaves the state alone.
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

protected:
    void nextCheckState() override {}

private:
    int tag_;
};

}  // namespace ostrel
