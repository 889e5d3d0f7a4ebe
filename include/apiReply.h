#pragma once

#include "apiText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Records of the panel's replies and the readers that fill them. A reply is
// an object with "msg" ("success" when the call succeeded) and "data". The
// readers are lenient: a missing, null or mistyped value gives the field's
// default, so no reply can make them fail. They also bound what a record may
// hold: every text by its kind (apiText.h), every list to a length, and an
// amount of money that cannot be right marks its record as malformed.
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

// The longest list of records, texts or numbers any reply is read into;
// the lists the pages show have lower caps of their own, where they are read.
inline constexpr qsizetype MaxListLength = 1000;

// Which end of a list that is too long is kept.
enum class Keep { First, Last };

// The most cents an amount may hold: a hundred million in any currency is
// past every price and balance of the shop, and every amount up to it prints
// exactly in whole cents.
inline constexpr double MaxAmountCents = 1e10;
// What a handler tells the window of a record refused for its amounts; the
// window translates it by its exact wording.
inline const QString MalformedAmountText = QStringLiteral("Malformed amount from the server");

// One specialisation per record type; asking for any other type is a
// compile-time error.
template <typename T>
T fromJson(const QJsonObject& json)
{
    static_assert(sizeof(T) == 0, "API::fromJson has no reader for this type");
    return {};
}

// The positions of the elements a list of at most limit entries keeps.
inline std::pair<qsizetype, qsizetype> keptRange(const QJsonArray& json, qsizetype limit, Keep keep)
{
    const qsizetype count = std::min(json.size(), std::max<qsizetype>(limit, 0));
    const qsizetype first = keep == Keep::Last ? json.size() - count : 0;
    return {first, first + count};
}

// One record per element, in order, up to limit of them; an element that is
// not an object reads as an empty object.
template <typename T>
std::vector<T> arrayFromJson(const QJsonArray& json, qsizetype limit = MaxListLength, Keep keep = Keep::First)
{
    const auto [first, end] = keptRange(json, limit, keep);
    std::vector<T> records;
    records.reserve(static_cast<std::size_t>(end - first));
    for (qsizetype i = first; i < end; ++i)
        records.push_back(fromJson<T>(json.at(i).toObject()));
    return records;
}

// One entry per element, up to limit of them: its text as kind bounds it, or
// the empty string for a non-string.
inline QStringList strArrayFromJson(const QJsonArray& json, TextKind kind, qsizetype limit = MaxListLength)
{
    const auto [first, end] = keptRange(json, limit, Keep::First);
    QStringList texts;
    texts.reserve(end - first);
    for (qsizetype i = first; i < end; ++i)
        texts.append(shownText(json.at(i).toString(), kind));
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

// Longer than any amount written out in digits; a longer string is none.
inline constexpr qsizetype MaxDecimalLength = 32;

// The number a string writes as digits with an optional minus and fraction,
// nothing else: no blanks, exponent, sign of plus, or lone point.
inline std::optional<double> plainDecimal(const QString& text)
{
    if (text.isEmpty() || text.size() > MaxDecimalLength)
        return std::nullopt;
    qsizetype i = text.at(0) == u'-' ? 1 : 0;
    const auto digits = [&text, &i] {
        const qsizetype start = i;
        while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
            ++i;
        return i > start;
    };
    if (!digits())
        return std::nullopt;
    if (i < text.size() && text.at(i) == u'.') {
        ++i;
        if (!digits())
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Whether a plain decimal number's fraction, if it has one, is all zeros
// ("1999.00"): read as a double, a long fraction of a cent would round away.
inline bool wholeDecimal(const QString& text)
{
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return true;
    for (qsizetype i = point + 1; i < text.size(); ++i) {
        if (text.at(i) != u'0')
            return false;
    }
    return true;
}

// An amount of money in whole cents: a number, or a string that is a plain
// decimal number ("1999", "1999.00", "-3"), as some panels send numbers. No
// record may hold one negative, not finite, past MaxAmountCents or with a
// fraction of a cent (12.5, "0.5": more than two decimals in currency units,
// which no price or balance has and no display could show as sent), nor
// anything else in its place (words, "NaN", Booleans, objects, arrays): such
// an amount reads as 0 and sets malformed, which the record carries for its
// handler to refuse. Missing or null, it is 0 as any number field.
inline void readAmount(const QJsonObject& object, const char* key, double& field, bool& malformed)
{
    const QJsonValue value = at(object, key);
    field = 0.0;
    if (value.isUndefined() || value.isNull())
        return;
    std::optional<double> amount;
    if (value.isDouble())
        amount = value.toDouble();
    else if (value.isString() && wholeDecimal(value.toString()))
        amount = plainDecimal(value.toString());
    if (amount && std::isfinite(*amount) && *amount >= 0.0 && *amount <= MaxAmountCents
        && std::trunc(*amount) == *amount) {
        // A minus zero shows as 0.00, not -0.00.
        field = *amount + 0.0;
        return;
    }
    malformed = true;
}

// Only JSON true; the number 1 or the string "true" give false.
inline void read(const QJsonObject& object, const char* key, bool& field)
{
    field = at(object, key).toBool(false);
}

// Every text is read as its kind bounds it.
inline void read(const QJsonObject& object, const char* key, QString& field, TextKind kind)
{
    field = shownText(at(object, key).toString(), kind);
}

// Through the variant, so the full 64-bit range is exact and the panel's
// time stamps sent as decimal strings still read.
inline void read(const QJsonObject& object, const char* key, qint64& field)
{
    field = at(object, key).toVariant().toLongLong();
}

inline void read(const QJsonObject& object, const char* key, QStringList& field, TextKind kind)
{
    field = strArrayFromJson(at(object, key).toArray(), kind);
}

inline void read(const QJsonObject& object, const char* key, std::vector<int>& field)
{
    const QJsonArray array = at(object, key).toArray();
    const auto [first, end] = keptRange(array, MaxListLength, Keep::First);
    field.clear();
    field.reserve(static_cast<std::size_t>(end - first));
    for (qsizetype i = first; i < end; ++i)
        field.push_back(array.at(i).toInt(0));
}

template <typename T>
void read(const QJsonObject& object, const char* key, std::vector<T>& field, qsizetype limit = MaxListLength,
          Keep keep = Keep::First)
{
    field = arrayFromJson<T>(at(object, key).toArray(), limit, keep);
}

// A nested record; a value that is not an object reads as an empty one.
template <typename T>
    requires std::is_class_v<T>
void read(const QJsonObject& object, const char* key, T& field)
{
    field = fromJson<T>(at(object, key).toObject());
}

// Engaged whenever the key is present and not null, even when the value has
// another type (the inner default is held then); rule is what the inner
// type's reader takes besides (a text's kind).
template <typename T, typename... Rule>
void read(const QJsonObject& object, const char* key, std::optional<T>& field, Rule... rule)
{
    const QJsonValue value = at(object, key);
    if (value.isUndefined() || value.isNull()) {
        field.reset();
        return;
    }
    T inner{};
    read(object, key, inner, rule...);
    field = std::move(inner);
}

} // namespace Json
} // namespace API
