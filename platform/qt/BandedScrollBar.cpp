#include "platform/qt/BandedScrollBar.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace platform::qt {
namespace {

// Qt fills up to 95 rows on the painting thread itself; from 96 rows on it splits the fill.
constexpr int kBandRows = 95;

}  // namespace

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

BandedScrollBar::Look BandedScrollBar::CurrentLook() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        minimum() == maximum(), sliderPosition() == minimum(), sliderPosition() == maximum()};
}

void BandedScrollBar::sliderChange(SliderChange change) {
    // A history panel's range changes with every entry while its slider, far from either end,
    // keeps its place and size to the pixel.
    if (paintedOnce_ && change != SliderOrientationChange && CurrentLook() == painted_) {
        return;
    }
    QScrollBar::sliderChange(change);
}

void BandedScrollBar::paintEvent(QPaintEvent* event) {
    // As QScrollBar paints itself, with the pressed or hovered part found from the outside.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    if (isSliderDown()) {
        option.activeSubControls = QStyle::SC_ScrollBarSlider;
        option.state |= QStyle::State_Sunken;
    } else if (underMouse()) {
        option.activeSubControls = style()->hitTestComplexControl(
            QStyle::CC_ScrollBar, &option, mapFromGlobal(QCursor::pos()), this);
    }
    painted_ = CurrentLook();
    paintedOnce_ = true;
    QPainter painter(this);
    const QRect area = event->rect();
    const bool vertical = orientation() == Qt::Vertical;
    const int extent = vertical ? area.height() : area.width();
    for (int offset = 0; offset < extent; offset += kBandRows) {
        const QRect band = vertical ? QRect(area.left(), area.top() + offset, area.width(),
                                            std::min(kBandRows, extent - offset))
                                    : QRect(area.left() + offset, area.top(),
                                            std::min(kBandRows, extent - offset), area.height());
        painter.setClipRect(band);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
}

}  // namespace platform::qt
