/*
 * A checkable push button whose caption is fitted to the width the style gives its contents. The
 * caption is wrapped onto at most two lines, and the last line is elided. Painting and the tooltip
 * both go through Shown(), so the full text appears as a tooltip only when the painted caption is
 * cut.
 */
#include "app/widgets/channel_button.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace ostrel {

ChannelButton::ChannelButton(int tag, QWidget* parent) : QPushButton(parent), tag_(tag) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // Width is ignored in layout, so the button takes whatever width it gets, and the caption is
    // fitted to that width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ChannelButton::SetCaptionLines(int lines) {
    lines_ = std::clamp(lines, 1, 2);
    updateGeometry();
    update();
}

QSize ChannelButton::sizeHint() const {
    // Each extra caption line adds one line spacing to the height.
    return QSize(90, QPushButton::sizeHint().height() + (lines_ - 1) * fontMetrics().lineSpacing());
}

QSize ChannelButton::minimumSizeHint() const { return QSize(40, sizeHint().height()); }

ChannelButton::FittedCaption ChannelButton::FitCaption(const QString& text, const QFontMetrics& metrics, int width,
                                                       int lines) {
    // Text that fits in one line is shown unchanged, even when two lines are allowed.
    if (metrics.horizontalAdvance(text) <= width) return {text, false};
    QStringList out;
    QString rest = text.simplified();
    // Fills every line but the last; the last line takes whatever remains, elided. With lines set
    // to 1, this loop is skipped.
    while (out.size() + 1 < lines && !rest.isEmpty()) {
        // The longest head that fits, ending before a space; a single word
        // too long for the line is broken where it must be.
        int cut = -1;
        // Tries the longest head first, cutting only before a space or at the end of the text.
        for (int i = int(rest.size()); i > 0; --i) {
            if (i < rest.size() && rest.at(i) != u' ') continue;
            if (metrics.horizontalAdvance(rest.left(i)) <= width) {
                cut = i;
                break;
            }
        }
        // When no space cut fits, takes as many characters as fit but always at least one, so each
        // turn of the loop shortens rest.
        if (cut <= 0) {
            cut = 1;
            while (cut < rest.size() && metrics.horizontalAdvance(rest.left(cut + 1)) <= width) ++cut;
        }
        out << rest.left(cut).trimmed();
        rest = rest.mid(cut).trimmed();
    }
    bool cutShort = false;
    if (!rest.isEmpty()) {
        // elidedText returns a shortened text when rest does not fit, and that difference marks
        // the caption as cut.
        const QString last = metrics.elidedText(rest, Qt::ElideRight, std::max(0, width));
        cutShort = last != rest;
        out << last;
    }
    return {out.join(u'\n'), cutShort};
}

int ChannelButton::CaptionWidth() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // The contents rect leaves out the style's bevel and margins.
    return std::max(0, style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width());
}

ChannelButton::FittedCaption ChannelButton::Shown() const {
    return FitCaption(text(), fontMetrics(), CaptionWidth(), lines_);
}

void ChannelButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // A device's name is no mnemonic: "&" shows as itself.
    option.text = Shown().Text.replace(u'&', QStringLiteral("&&"));
    p.drawControl(QStyle::CE_PushButton, option);
}

bool ChannelButton::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Returning true consumes the tooltip event, so the base class shows no tooltip of its
        // own.
        if (Shown().Cut)
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QPushButton::event(e);
}

}  // namespace ostrel
