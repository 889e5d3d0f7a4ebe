#pragma once

#include "testUtils.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QJSValue>
#include <QJSValueIterator>
#include <QTest>
#include <QUrl>

#include <memory>

// A fresh QML engine with the context the start-up routine publishes
// ("appInfo" naming the settings file) and the singleton "Translations" of
// the module "appclient" from the build tree, created as the window's first
// use creates it. Each instance settles the language anew.
class TranslationsUnderTest
{
public:
    explicit TranslationsUnderTest(const QByteArray& holderBody = {})
    {
        engine.addImportPath(QStringLiteral(NUVREL_BINARY_DIR));
        const QString settingsFile = appSettings().fileName();
        engine.rootContext()->setContextProperty(
            QStringLiteral("appInfo"),
            QVariantMap{{QStringLiteral("name"), QStringLiteral("Nuvrel VPN")},
                        {QStringLiteral("version"), QStringLiteral("1.0.0")},
                        {QStringLiteral("settingsFilePath"), settingsFile},
                        {QStringLiteral("settingsFileUrl"), QUrl::fromLocalFile(settingsFile)}});
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport appclient\n"
                          "QtObject { readonly property QtObject translations: Translations\n"
                              + holderBody + "\n}",
                          QUrl(QStringLiteral("qrc:/translationsHolder.qml")));
        holder.reset(component.create());
        if (!holder)
            qWarning().noquote() << component.errorString();
        else
            object = holder->property("translations").value<QObject*>();
    }

    bool isValid() const { return object != nullptr; }

    // Calls one of the singleton's functions.
    QVariant call(const char* function, const QVariantList& arguments = {})
    {
        QVariant result;
        QGenericArgument args[3];
        for (int i = 0; i < arguments.size() && i < 3; ++i)
            args[i] = Q_ARG(QVariant, arguments.at(i));
        const bool ok = QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result),
                                                  args[0], args[1], args[2]);
        if (!ok)
            qWarning() << "cannot call" << function;
        return unwrap(result);
    }

    QString t(const QString& key) { return call("t", {key}).toString(); }
    QString language() const { return object->property("currentLanguage").toString(); }

    // A JavaScript map of the singleton (a dictionary, the error table),
    // with its members in their written order.
    QList<std::pair<QString, QJSValue>> entries(const char* property) const
    {
        QList<std::pair<QString, QJSValue>> result;
        QJSValueIterator it(object->property(property).value<QJSValue>());
        while (it.hasNext()) {
            it.next();
            result.append({it.name(), it.value()});
        }
        return result;
    }

    QJSValue map(const char* property) const { return object->property(property).value<QJSValue>(); }

    QQmlEngine engine;
    std::unique_ptr<QObject> holder;
    QObject* object = nullptr;

private:
    static QVariant unwrap(const QVariant& value)
    {
        return value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    }
};
