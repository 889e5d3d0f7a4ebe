#pragma once

#include <QObject>
#include <QStringList>

// Records the names of every signal an object emits, in emission order,
// where one QSignalSpy per signal would lose the order between them.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    explicit SignalRecorder(QObject* target, QObject* parent = nullptr);

    QStringList names() const { return m_names; }
    // Names of the given signals only, in order.
    QStringList only(const QStringList& wanted) const;
    void clear() { m_names.clear(); }

private Q_SLOTS:
    void record();

private:
    QStringList m_names;
};
