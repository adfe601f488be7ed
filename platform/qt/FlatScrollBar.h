#pragma once
// The history panel's scroll bar, drawn flat in the window's palette: a groove, a slider and
// two arrow buttons, each where the style's geometry puts it, so that clicks and drags land on
// what they see. The style draws its scroll bar with gradients along the whole length, and the
// panel's changes with nearly every entry while the panel is young; solid fills cost a fraction
// of that and keep Qt's fill threads asleep. It is not redrawn at all when a change of its range
// or value leaves it looking as it did, and only where its slider went or left when that alone
// moved.

#include <QColor>
#include <QRect>
#include <QScrollBar>

namespace platform::qt {

class FlatScrollBar : public QScrollBar {
  public:
    FlatScrollBar(Qt::Orientation orientation, QWidget* parent);

    // The colours it draws with, from its palette: for tests and for the drawing alike.
    QColor GrooveColour() const;
    QColor SliderColour(bool hovered, bool pressed) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;

  private:
    // What the range and value show of themselves: the slider and which ends it touches.
    struct Look {
        QRect slider;
        bool empty = false;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;
    // Where a slider of the style's geometry is filled.
    QRect DrawnSlider(const QRect& slider) const;

    Look painted_;
    bool paintedOnce_ = false;
};

}  // namespace platform::qt
