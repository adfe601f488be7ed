#pragma once
// One plot of the trend window. The mouse works on the time axis only: the wheel zooms about the
// pointer, a drag selects the span to show, a double click asks for the whole record again.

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

  private:
    double TimeAt(double x) const;

    std::int64_t from_ = 0;
    std::int64_t to_ = 1;
    QRubberBand band_;
    int dragStart_ = -1;
};

}  // namespace trend
