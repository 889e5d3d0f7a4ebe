/*
 * Turns the panel's JSON for accounts and codes into plain value records. The readers are
 * specialisations of the templates in apiReply.h, so a caller names the record type and the
 * Json::read overloads pick a conversion by field type. Reading a user pulls in the nested sign-in
 * methods and devices through those same templates, which is why their specialisations stand
 * before the user's: C++ requires one to be declared before its first use. The reply records take
 * the message from the top level of the reply and their other fields from its "data" object.
 */
#pragma once

#include "apiReply.h"

// The account: the user record with its sign-in methods and devices, and the
// replies of sign-in and of the e-mailed codes.
namespace API {

struct UserAuthMethod
{
    QString auth_type;
    QString auth_identifier;
    bool verified = false;

    friend bool operator==(const UserAuthMethod&, const UserAuthMethod&) = default;
};

struct UserDevice
{
    int id = 0;
    QString ip;
    QString identifier;
    QString user_agent;
    bool online = false;
    bool enabled = false;
    qint64 created_at = 0;
    qint64 updated_at = 0;

    friend bool operator==(const UserDevice&, const UserDevice&) = default;
};

// Equality compares every field, the time stamps and malformedAmount included, so two reads that
// differ only in updated_at are unequal.
struct User
{
    int id = 0;
    QString avatar;
    double balance = 0.0; // cents
    double commission = 0.0; // cents
    // A rate, not money: it is read as a plain number and has no part in malformedAmount.
    double referral_percentage = 0.0;
    bool only_first_purchase = false;
    double gift_amount = 0.0; // cents
    int telegram = 0;
    QString refer_code;
    int referer_id = 0;
    bool enable = false;
    // Three states: empty when the key is missing or null, otherwise true or false. A mistyped
    // value such as 1 is held as false.
    std::optional<bool> is_admin;
    bool enable_balance_notify = false;
    bool enable_login_notify = false;
    bool enable_subscribe_notify = false;
    bool enable_trade_notify = false;
    std::vector<UserAuthMethod> auth_methods;
    std::vector<UserDevice> user_devices;
    QStringList rules;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    std::optional<qint64> deleted_at;
    // The balance, the gift amount or the commission cannot be right
    // (readAmount): the session keeps none of these facts.
    bool malformedAmount = false;

    friend bool operator==(const User&, const User&) = default;
};

// Reply of sign-in and of registration.
struct LoginResponse
{
    QString msg;
    QString token;

    friend bool operator==(const LoginResponse&, const LoginResponse&) = default;
};

// Here msg comes from the reply itself and status from its data; status is true only for a JSON
// true, so a missing data object reads as false.
struct SendCodeResponse
{
    QString msg;
    bool status = false;
    // Engaged whenever the key is present and not null, so having a value does not prove that the
    // panel sent a text.
    std::optional<QString> code;

    friend bool operator==(const SendCodeResponse&, const SendCodeResponse&) = default;
};

struct CheckCodeResponse
{
    QString msg;
    bool status = false;

    friend bool operator==(const CheckCodeResponse&, const CheckCodeResponse&) = default;
};

// Sign-in methods are only read as a list.
template <>
inline std::vector<UserAuthMethod> arrayFromJson<UserAuthMethod>(const QJsonArray& json, qsizetype limit, Keep keep)
{
    using Json::read;
    // With 1,200 elements and a limit of 1,000, Keep::First gives positions 0 to 999 and
    // Keep::Last gives 200 to 1,199.
    const auto [first, end] = keptRange(json, limit, keep);
    std::vector<UserAuthMethod> methods;
    // keptRange raises a negative limit to 0, so the difference is never negative and the cast
    // cannot wrap.
    methods.reserve(static_cast<std::size_t>(end - first));
    for (qsizetype i = first; i < end; ++i) {
        // An element that is not an object still takes its place in the list, as an unverified
        // method.
        const QJsonObject object = json.at(i).toObject();
        UserAuthMethod method;
        read(object, "auth_type", method.auth_type, TextKind::Code);
        read(object, "auth_identifier", method.auth_identifier, TextKind::Name);
        read(object, "verified", method.verified);
        methods.push_back(std::move(method));
    }
    return methods;
}

template <>
inline UserDevice fromJson<UserDevice>(const QJsonObject& json)
{
    using Json::read;
    UserDevice device;
    read(json, "id", device.id);
    read(json, "ip", device.ip, TextKind::Code);
    read(json, "identifier", device.identifier, TextKind::Code);
    read(json, "user_agent", device.user_agent, TextKind::Name);
    read(json, "online", device.online);
    read(json, "enabled", device.enabled);
    read(json, "created_at", device.created_at);
    read(json, "updated_at", device.updated_at);
    return device;
}

template <>
inline User fromJson<User>(const QJsonObject& json)
{
    using Json::read;
    User user;
    read(json, "id", user.id);
    read(json, "avatar", user.avatar, TextKind::Code);
    // The three amounts share one flag, which readAmount sets but never clears, so their order
    // does not matter. A balance of 500 with a commission of -3 gives 500, 0 and a set flag.
    Json::readAmount(json, "balance", user.balance, user.malformedAmount);
    Json::readAmount(json, "commission", user.commission, user.malformedAmount);
    read(json, "referral_percentage", user.referral_percentage);
    read(json, "only_first_purchase", user.only_first_purchase);
    Json::readAmount(json, "gift_amount", user.gift_amount, user.malformedAmount);
    read(json, "telegram", user.telegram);
    read(json, "refer_code", user.refer_code, TextKind::Code);
    read(json, "referer_id", user.referer_id);
    read(json, "enable", user.enable);
    read(json, "is_admin", user.is_admin);
    read(json, "enable_balance_notify", user.enable_balance_notify);
    read(json, "enable_login_notify", user.enable_login_notify);
    read(json, "enable_subscribe_notify", user.enable_subscribe_notify);
    read(json, "enable_trade_notify", user.enable_trade_notify);
    read(json, "auth_methods", user.auth_methods);
    read(json, "user_devices", user.user_devices);
    read(json, "rules", user.rules, TextKind::Name);
    read(json, "created_at", user.created_at);
    read(json, "updated_at", user.updated_at);
    // Stays empty for a missing or null key; a time stamp sent as a decimal string is converted as
    // well.
    read(json, "deleted_at", user.deleted_at);
    return user;
}

template <>
inline LoginResponse fromJson<LoginResponse>(const QJsonObject& json)
{
    using Json::read;
    LoginResponse response;
    response.msg = msgOf(json);
    // A missing or null data object becomes an empty one, so a reply without it is read through
    // with the token treated as a missing field.
    read(Json::at(json, "data").toObject(), "token", response.token, TextKind::Code);
    return response;
}

template <>
inline SendCodeResponse fromJson<SendCodeResponse>(const QJsonObject& json)
{
    using Json::read;
    SendCodeResponse response;
    response.msg = msgOf(json);
    const QJsonObject data = Json::at(json, "data").toObject();
    read(data, "status", response.status);
    read(data, "code", response.code, TextKind::Code);
    return response;
}

template <>
inline CheckCodeResponse fromJson<CheckCodeResponse>(const QJsonObject& json)
{
    using Json::read;
    CheckCodeResponse response;
    response.msg = msgOf(json);
    read(Json::at(json, "data").toObject(), "status", response.status);
    return response;
}

} // namespace API
