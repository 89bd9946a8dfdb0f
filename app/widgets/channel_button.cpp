#include "app/widgets/channel_button.h"

#include <QEvent>
#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

namespace ostrel {
namespace {
// Room the style takes around the caption (frame and padding).
constexpr int kCaptionMargin = 12;
}  // namespace

ChannelButton::ChannelButton(int tag, QWidget* parent) : QPushButton(parent), tag_(tag) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize ChannelButton::sizeHint() const { return QSize(90, QPushButton::sizeHint().height()); }
QSize ChannelButton::minimumSizeHint() const { return QSize(40, QPushButton::minimumSizeHint().height()); }

void ChannelButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - kCaptionMargin));
    p.drawControl(QStyle::CE_PushButton, option);
}

bool ChannelButton::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (fontMetrics().horizontalAdvance(text()) > width() - kCaptionMargin)
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QPushButton::event(e);
}

}  // namespace ostrel
