#include "platform/qt/FlatScrollBar.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace platform::qt {

FlatScrollBar::FlatScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    // Every pixel is filled below: nothing beneath needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor FlatScrollBar::GrooveColour() const {
    return palette().color(QPalette::Window);
}

QColor FlatScrollBar::SliderColour(bool hovered, bool pressed) const {
    return GrooveColour().darker(pressed ? 190 : hovered ? 150 : 128);
}

FlatScrollBar::Look FlatScrollBar::CurrentLook() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        minimum() == maximum(), sliderPosition() == minimum(), sliderPosition() == maximum()};
}

QRect FlatScrollBar::DrawnSlider(const QRect& slider) const {
    // A margin round the slider, so that it stands clear of the groove's edges.
    return orientation() == Qt::Vertical ? slider.adjusted(3, 1, -2, -1)
                                         : slider.adjusted(1, 3, -1, -2);
}

void FlatScrollBar::sliderChange(SliderChange change) {
    if (!paintedOnce_ || change == SliderOrientationChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    // A history panel's range changes with every entry while its slider, far from either end,
    // keeps its place and size to the pixel, or moves an edge by a few.
    const Look now = CurrentLook();
    if (now == painted_) {
        return;
    }
    Look sameEnds = now;
    sameEnds.slider = painted_.slider;
    if (sameEnds == painted_ && !underMouse() && !isSliderDown()) {
        // Only the slider moved: what it left and what it took are drawn again, not the bar.
        update(QRegion(DrawnSlider(painted_.slider)) ^ QRegion(DrawnSlider(now.slider)));
        return;
    }
    QScrollBar::sliderChange(change);
}

void FlatScrollBar::paintEvent(QPaintEvent*) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const auto part = [&](QStyle::SubControl control) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    };
    // The hovered or pressed part, as QScrollBar finds it.
    QStyle::SubControl active = QStyle::SC_None;
    if (isSliderDown()) {
        active = QStyle::SC_ScrollBarSlider;
    } else if (underMouse()) {
        active = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option,
                                                mapFromGlobal(QCursor::pos()), this);
    }
    painted_ = CurrentLook();
    paintedOnce_ = true;

    const bool vertical = orientation() == Qt::Vertical;
    QPainter painter(this);
    painter.fillRect(rect(), GrooveColour());
    // A thin line on the side of the text, as between the text and a window's scroll bar.
    const QColor edge = GrooveColour().darker(115);
    if (vertical) {
        painter.fillRect(QRect(0, 0, 1, height()), edge);
    } else {
        painter.fillRect(QRect(0, 0, width(), 1), edge);
    }
    if (isEnabled() && !painted_.empty && !painted_.slider.isEmpty()) {
        painter.fillRect(DrawnSlider(painted_.slider),
                         SliderColour(active == QStyle::SC_ScrollBarSlider, isSliderDown()));
    }
    const struct {
        QStyle::SubControl control;
        QStyle::PrimitiveElement arrow;
        bool blocked;  // at its end: nothing more to scroll that way
    } buttons[] = {
        {QStyle::SC_ScrollBarSubLine,
         vertical ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowLeft, painted_.atStart},
        {QStyle::SC_ScrollBarAddLine,
         vertical ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
         painted_.atEnd}};
    for (const auto& button : buttons) {
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = part(button.control);
        if (button.blocked || painted_.empty) {
            arrow.state &= ~QStyle::State_Enabled;
            arrow.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        if (active == button.control && isEnabled()) {
            painter.fillRect(arrow.rect, SliderColour(true, false).lighter(125));
        }
        style()->drawPrimitive(button.arrow, &arrow, &painter, this);
    }
}

}  // namespace platform::qt
