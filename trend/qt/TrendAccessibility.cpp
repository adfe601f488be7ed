#include "trend/qt/TrendAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "trend/qt/TrendChartView.h"
#include "trend/qt/TrendWindow.h"

namespace trend {
namespace {

// Qt would offer the plain widgets as fillers, which screen readers pass over.
QAccessibleInterface* TrendInterface(const QString& /*className*/, QObject* object) {
    if (auto* window = dynamic_cast<TrendWindow*>(object); window != nullptr) {
        return new QAccessibleWidget(window, QAccessible::Window);
    }
    if (auto* view = dynamic_cast<TrendChartView*>(object); view != nullptr) {
        return new QAccessibleWidget(view, QAccessible::Chart);
    }
    return nullptr;
}

}  // namespace

void InstallTrendAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(TrendInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace trend
