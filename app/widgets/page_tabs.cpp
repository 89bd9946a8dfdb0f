#include "app/widgets/page_tabs.h"

#include <QEvent>
#include <QTabBar>

namespace ostrel {

bool PageTabs::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        const QSize barHint = tabBar()->sizeHint();
        if (size() == laidOutSize_ && barHint == laidOutBarHint_) {
            // The tabs and the pages keep their places: only the parent
            // hears of the request, and each page lays itself out.
            updateGeometry();
            return QWidget::event(event);
        }
        laidOutSize_ = size();
        laidOutBarHint_ = barHint;
    }
    return QTabWidget::event(event);
}

}  // namespace ostrel
