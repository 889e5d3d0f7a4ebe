#include "qmlWarnings.h"

#include <QQmlEngine>
#include <QQmlError>
#include <QTest>

namespace QmlWarnings {

namespace {

// An image the panel names (a payment icon) that could not be fetched: the
// network's doing, which the window answers by showing a glyph instead.
bool isRemoteImageFailure(const QQmlError& warning)
{
    return warning.description().contains(QLatin1String("Error transferring http"));
}

} // namespace

void watch(QQmlEngine& engine, std::function<void(const QString&)> report)
{
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [report](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
            if (!isRemoteImageFailure(warning))
                report(warning.toString());
        }
    });
}

void failTestsOn(QQmlEngine& engine)
{
    watch(engine, [](const QString& warning) {
        QTest::qFail(qPrintable(QStringLiteral("QML warning: ") + warning), __FILE__, __LINE__);
    });
}

bool isLayoutLoop(const QString& message)
{
    return message.startsWith(QLatin1String("Qt Quick Layouts: "))
           || message.contains(QLatin1String("QQuickItem::polish() loop"));
}

} // namespace QmlWarnings
