// The yardstick for vellicor's start-up: a bare Qt 6 Widgets dialog with one label and one
// button. Prints "bare dialog shown" once its window is shown and its loop runs, then closes
// itself after the given milliseconds (default 300). With "clock" its label shows the local
// time and is set anew every second, as vellicor's clock is: the least that showing a clock
// costs a Qt Widgets window.
//
// With "corner" after it, it sits in the bottom right corner of its screen, out of the way of
// a window measured beside it.
//
//     bare_qt_dialog [quit-after-ms [clock [corner]]]

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const int quitAfterMs = argc > 1 ? std::atoi(argv[1]) : 300;
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Hello"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Hello, world"), &dialog);
    layout->addWidget(label);
    layout->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
    QTimer clock;
    if (argc > 2 && std::strcmp(argv[2], "clock") == 0) {
        QObject::connect(&clock, &QTimer::timeout, label, [label] {
            label->setText(
                QDateTime::currentDateTime().toString(QStringLiteral(" yyyy/MM/dd HH:mm:ss ")));
        });
        label->setFixedSize(240, 20);
        clock.start(1000);
    }
    if (argc > 3 && std::strcmp(argv[3], "corner") == 0) {
        dialog.adjustSize();
        const QRect screen = dialog.screen()->availableGeometry();
        dialog.move(screen.right() - dialog.width() - 20, screen.bottom() - dialog.height() - 60);
    }
    dialog.show();
    QTimer::singleShot(0, &dialog, [] {
        std::printf("bare dialog shown\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(quitAfterMs, &app, &QApplication::quit);
    return app.exec();
}
