// The yardstick of the benches: an empty Qt Quick window, loaded the way the
// app loads its own (a QML engine), and nothing else. It takes the window
// commands of windowControl.h on stdin.
//   bench_emptywindow [--size <width>x<height>]

#include "windowControl.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    int width = 960;
    int height = 640;
    const QStringList arguments = app.arguments();
    const qsizetype option = arguments.indexOf(QStringLiteral("--size"));
    if (option >= 0) {
        static const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)$"));
        const QRegularExpressionMatch match = size.match(arguments.value(option + 1));
        if (match.hasMatch()) {
            width = match.captured(1).toInt();
            height = match.captured(2).toInt();
        }
    }
    QQmlApplicationEngine engine;
    engine.loadData(QStringLiteral("import QtQuick\nWindow { width: %1; height: %2; visible: true }")
                        .arg(width)
                        .arg(height)
                        .toUtf8());
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    new WindowControl(*window);
    return app.exec();
}
