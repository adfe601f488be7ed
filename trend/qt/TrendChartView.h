#pragma once
// One plot of the trend window. The mouse works on the time axis only: the wheel zooms about the
// pointer, a drag selects the span to show, a double click asks for the whole record again. From
// the keyboard, + and - (or the up and down arrows) zoom about the middle, the left and right
// arrows move along the axis, Home asks for the whole record.

#include <QChartView>
#include <QRubberBand>
#include <cstdint>
#include <functional>

namespace trend {

class TrendChartView : public QChartView {
  public:
    TrendChartView(QChart* chart, QWidget* parent);

    // Asked to show [from, to] (milliseconds since 1970), or everything again.
    std::function<void(std::int64_t from, std::int64_t to)> onRangeRequested;
    std::function<void()> onResetRequested;

    // The span its time axis shows now.
    void SetShownSpan(std::int64_t from, std::int64_t to);

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    double TimeAt(double x) const;
    // Asks for the span `factor` times as wide about `pivot` (milliseconds).
    void Zoom(double factor, double pivot);

    std::int64_t from_ = 0;
    std::int64_t to_ = 1;
    QRubberBand band_;
    int dragStart_ = -1;
};

}  // namespace trend
