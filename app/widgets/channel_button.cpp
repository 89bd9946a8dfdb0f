#include "app/widgets/channel_button.h"

namespace ostrel {

ChannelButton::ChannelButton(int tag, QWidget* parent) : QPushButton(parent), tag_(tag) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
}

}  // namespace ostrel
