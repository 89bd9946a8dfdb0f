// A tab widget that repaints only when its layout changes. The stock one
// lays itself out anew, and repaints everything it holds, whenever any
// control inside asks for a new layout (a label's text changes, say): a
// live value on a page would repaint the whole page every second.
#pragma once

#include <QSize>
#include <QTabWidget>

namespace ostrel {

class PageTabs : public QTabWidget {
    Q_OBJECT
public:
    explicit PageTabs(QWidget* parent = nullptr) : QTabWidget(parent) {}

protected:
    bool event(QEvent* event) override;

private:
    // What the last layout was made for.
    QSize laidOutSize_;
    QSize laidOutBarHint_;
};

}  // namespace ostrel
