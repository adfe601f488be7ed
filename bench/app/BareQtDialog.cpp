// The yardstick for vellicor's start-up: a bare Qt 6 Widgets dialog with one label and one
// button. Prints "bare dialog shown" once its window is shown and its loop runs, then closes
// itself after the given milliseconds (default 300).
//
//     bare_qt_dialog [quit-after-ms]

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int quitAfterMs = argc > 1 ? std::atoi(argv[1]) : 300;
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Hello"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Hello, world"), &dialog));
    layout->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
    dialog.show();
    QTimer::singleShot(0, &dialog, [] {
        std::printf("bare dialog shown\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(quitAfterMs, &app, &QApplication::quit);
    return app.exec();
}
