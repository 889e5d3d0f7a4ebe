/*
 * Grabs a window's picture and writes it as a PNG, making the folder first; a null window, a null
 * grab and a failed save each give an empty string.
 */
#include "windowGrab.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>

QString saveWindowGrab(QQuickWindow* window, const QString& name)
{
    if (!window)
        return {};
    const QImage image = window->grabWindow();
    if (image.isNull())
        return {};
    QString dir = qEnvironmentVariable("NUVREL_GRAB_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(NUVREL_TEST_GRAB_DIR);
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}
