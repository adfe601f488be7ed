#pragma once
// A scroll bar that paints itself in bands of a few dozen rows. Qt hands every fill taller than
// about a hundred rows to a pool of helper threads and waits for them; a tall scroll bar, redrawn
// whenever its text grows, would wake that pool several times per change.

#include <QScrollBar>

namespace platform::qt {

class BandedScrollBar : public QScrollBar {
  public:
    BandedScrollBar(Qt::Orientation orientation, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace platform::qt
