#pragma once
// A scroll bar that paints itself in bands of a few dozen rows. Qt hands every fill taller than
// about a hundred rows to a pool of helper threads and waits for them; a tall scroll bar, redrawn
// whenever its text grows, would wake that pool several times per change. It is not redrawn at
// all when a change of its range or value leaves it looking as it did.

#include <QRect>
#include <QScrollBar>

namespace platform::qt {

class BandedScrollBar : public QScrollBar {
  public:
    BandedScrollBar(Qt::Orientation orientation, QWidget* parent);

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

    Look painted_;
    bool paintedOnce_ = false;
};

}  // namespace platform::qt
