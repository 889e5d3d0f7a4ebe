#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <type_traits>
#include <vector>

// Records of the panel's replies and the readers that fill them. A reply is
// an object with "msg" ("success" when the call succeeded) and "data". The
// readers are lenient: a missing, null or mistyped value gives the field's
// default, so no reply can make them fail.
namespace API {

inline constexpr QLatin1StringView SuccessMsg("success");

// Longest message from the panel handed on to the window, in characters.
// Enough for any sentence meant for a person; a runaway text or a whole HTML
// page would otherwise stall the window while it is laid out.
inline constexpr qsizetype MaxMessageLength = 300;

// The text cut to MaxMessageLength, an ellipsis marking the cut; never
// splits a surrogate pair. Every message that leaves for the window passes
// here.
inline QString clippedMessage(const QString& text)
{
    if (text.size() <= MaxMessageLength)
        return text;
    qsizetype cut = MaxMessageLength - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

// The reply's "msg", clipped; empty when it is missing or not a string.
inline QString msgOf(const QJsonObject& envelope)
{
    return clippedMessage(envelope.value(QLatin1String("msg")).toString());
}

// The panel's ways of saying a session token is no good, some of them
// Chinese; a reply saying so may be repeated once with a renewed token.
inline bool looksLikeAuthFailureMessage(const QString& msg)
{
    const QString lower = msg.toLower();
    return lower.contains(QLatin1String("invalid access"))
        || lower.contains(QLatin1String("unauthorized")) || lower.contains(QLatin1String("login"))
        || msg.contains(QStringLiteral("请先登录")) || msg.contains(QStringLiteral("请先登陆"));
}

// One specialisation per record type; asking for any other type is a
// compile-time error.
template <typename T>
T fromJson(const QJsonObject& json)
{
    static_assert(sizeof(T) == 0, "API::fromJson has no reader for this type");
    return {};
}

// One record per element, in order; an element that is not an object reads
// as an empty object.
template <typename T>
std::vector<T> arrayFromJson(const QJsonArray& json)
{
    std::vector<T> records;
    records.reserve(static_cast<std::size_t>(json.size()));
    for (const QJsonValue& element : json)
        records.push_back(fromJson<T>(element.toObject()));
    return records;
}

// One entry per element: its text, or the empty string for a non-string.
inline QStringList strArrayFromJson(const QJsonArray& json)
{
    QStringList texts;
    texts.reserve(json.size());
    for (const QJsonValue& element : json)
        texts.append(element.toString());
    return texts;
}

// Field reading rules, chosen by the field's type:
//   read(object, "key", record.field);
namespace Json {

inline QJsonValue at(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1StringView(key));
}

// Only a whole number that fits in 32 bits; strings, Booleans, fractions and
// out-of-range numbers give 0.
inline void read(const QJsonObject& object, const char* key, int& field)
{
    field = at(object, key).toInt(0);
}

inline void read(const QJsonObject& object, const char* key, double& field)
{
    field = at(object, key).toDouble(0.0);
}

// Only JSON true; the number 1 or the string "true" give false.
inline void read(const QJsonObject& object, const char* key, bool& field)
{
    field = at(object, key).toBool(false);
}

inline void read(const QJsonObject& object, const char* key, QString& field)
{
    field = at(object, key).toString();
}

// Through the variant, so the full 64-bit range is exact and the panel's
// time stamps sent as decimal strings still read.
inline void read(const QJsonObject& object, const char* key, qint64& field)
{
    field = at(object, key).toVariant().toLongLong();
}

inline void read(const QJsonObject& object, const char* key, QStringList& field)
{
    field = strArrayFromJson(at(object, key).toArray());
}

inline void read(const QJsonObject& object, const char* key, std::vector<int>& field)
{
    const QJsonArray array = at(object, key).toArray();
    field.clear();
    field.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array)
        field.push_back(element.toInt(0));
}

template <typename T>
void read(const QJsonObject& object, const char* key, std::vector<T>& field)
{
    field = arrayFromJson<T>(at(object, key).toArray());
}

// A nested record; a value that is not an object reads as an empty one.
template <typename T>
    requires std::is_class_v<T>
void read(const QJsonObject& object, const char* key, T& field)
{
    field = fromJson<T>(at(object, key).toObject());
}

// Engaged whenever the key is present and not null, even when the value has
// another type (the inner default is held then).
template <typename T>
void read(const QJsonObject& object, const char* key, std::optional<T>& field)
{
    const QJsonValue value = at(object, key);
    if (value.isUndefined() || value.isNull()) {
        field.reset();
        return;
    }
    T inner{};
    read(object, key, inner);
    field = std::move(inner);
}

} // namespace Json
} // namespace API
