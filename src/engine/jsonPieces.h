#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// A JSON object written as compact text a piece at a time, so that a
// document of megabytes can be written over several turns of the event
// loop. The object is written a member at a time, and so is every value
// that is or holds a long array (a group listing every node, say), down to
// values small enough to write whole. Compact text of a
// value is the same wherever the value stands: the pieces add up to exactly
// what QJsonDocument writes for the whole object. Each piece is made when it
// is written, so no call takes long, the first included.
class JsonPieces
{
public:
    explicit JsonPieces(const QJsonObject& object);

    // Appends pieces to the text, at least one, until the deadline passes;
    // true once the whole object is written.
    bool writeTo(QByteArray& text, const QDeadlineTimer& deadline);

private:
    // An object or array being written, and its next entry.
    struct Level
    {
        QJsonValue container;
        qsizetype size = 0;
        qsizetype next = 0;
    };

    void writePiece(QByteArray& text);
    void open(const QJsonValue& container, QByteArray& text);

    const QJsonObject m_object;
    bool m_started = false;
    bool m_finished = false;
    // From the object down to the value being written.
    QList<Level> m_levels;
};
