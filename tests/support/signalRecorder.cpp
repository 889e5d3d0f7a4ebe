/*
 * One slot is connected to the target's signals, inherited ones included but for two of QObject's
 * own, and asks Qt which signal called it.
 */
#include "signalRecorder.h"

#include <QMetaMethod>

SignalRecorder::SignalRecorder(QObject* target, QObject* parent) : QObject(parent)
{
    const QMetaObject* meta = target->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // A direct connection runs record() inside the emission itself, so the name is in the list
        // before the emit returns.
        if (method.methodType() == QMetaMethod::Signal
            && method.name() != "destroyed" && method.name() != "objectNameChanged")
            connect(target, method, this, slot, Qt::DirectConnection);
    }
}

void SignalRecorder::record()
{
    m_names.append(QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()));
}

QStringList SignalRecorder::only(const QStringList& wanted) const
{
    QStringList result;
    for (const QString& name : m_names) {
        if (wanted.contains(name))
            result.append(name);
    }
    return result;
}
