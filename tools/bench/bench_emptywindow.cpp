// The yardstick of the start-up bench: an empty Qt Quick window, loaded the
// way the app loads its own (a QML engine), and nothing else.
//   bench_emptywindow [--size <width>x<height>]

#include <QGuiApplication>
#include <QQmlApplicationEngine>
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
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
