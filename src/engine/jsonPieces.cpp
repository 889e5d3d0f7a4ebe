#include "jsonPieces.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Entries of an array above which it is written an entry at a time.
constexpr qsizetype LongArray = 64;

QByteArray compactText(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Any other value as an array writes it, less the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// The quoted, escaped key and its colon, as they stand in {"key":null}.
QByteArray memberName(const QString& key)
{
    const QByteArray text =
        QJsonDocument(QJsonObject{{key, QJsonValue(QJsonValue::Null)}}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 6);
}

// Too much to write as one piece: a long array, or anything that holds one
// (a group listing every node, say).
bool isSpread(const QJsonValue& value)
{
    if (value.isArray()) {
        const QJsonArray elements = value.toArray();
        if (elements.size() > LongArray)
            return true;
        for (const QJsonValue& element : elements) {
            if (isSpread(element))
                return true;
        }
        return false;
    }
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
        if (isSpread(member.value()))
            return true;
    }
    return false;
}

} // namespace

JsonPieces::JsonPieces(const QJsonObject& object) : m_object(object) {}

bool JsonPieces::writeTo(QByteArray& text, const QDeadlineTimer& deadline)
{
    if (m_finished)
        return true;
    do {
        writePiece(text);
    } while (!m_finished && !deadline.hasExpired());
    return m_finished;
}

void JsonPieces::open(const QJsonValue& container, QByteArray& text)
{
    const bool object = container.isObject();
    text += object ? '{' : '[';
    m_levels.append({container, object ? container.toObject().size() : container.toArray().size(), 0});
}

// One value whole, with the punctuation and names in front of it, or the
// closing brace of the object with what comes before it.
void JsonPieces::writePiece(QByteArray& text)
{
    if (!m_started) {
        m_started = true;
        open(m_object, text);
    }
    for (;;) {
        Level& level = m_levels.last();
        const bool object = level.container.isObject();
        if (level.next == level.size) {
            text += object ? '}' : ']';
            m_levels.removeLast();
            if (m_levels.isEmpty()) {
                m_finished = true;
                return;
            }
            continue;
        }
        const qsizetype index = level.next++;
        if (index > 0)
            text += ',';
        QJsonValue value;
        if (object) {
            const QJsonObject members = level.container.toObject();
            const auto member = members.constBegin() + index;
            text += memberName(member.key());
            value = member.value();
        } else {
            value = level.container.toArray().at(index);
        }
        if (isSpread(value)) {
            open(value, text);
            continue;
        }
        text += compactText(value);
        return;
    }
}
