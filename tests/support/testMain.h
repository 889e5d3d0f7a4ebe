#pragma once

#include "appConstants.h"
#include "qmlWarnings.h"
#include "testTime.h"

#include <QApplication>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

// The arguments the test object runs with. Under NUVREL_TEST_PART=<i>/<n>
// (one of n CTest entries that share a long program out) they name its
// part of the test functions: every n-th, from the i-th on. Empty when that
// part would hold none.
inline QStringList testArguments(const QObject& test, int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QStringList part = qEnvironmentVariable("NUVREL_TEST_PART").split(QLatin1Char('/'));
    if (part.size() != 2)
        return arguments;
    const int index = part[0].toInt() - 1;
    const int parts = part[1].toInt();
    const QStringList fixtures{"initTestCase", "cleanupTestCase", "init", "cleanup"};
    const QMetaObject* meta = test.metaObject();
    int function = 0;
    bool picked = false;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0 || method.returnType() != QMetaType::Void || fixtures.contains(name)
            || name.endsWith(QLatin1String("_data")))
            continue;
        if (function++ % parts == index) {
            arguments.append(name);
            picked = true;
        }
    }
    if (index < 0 || index >= parts || !picked) {
        std::fprintf(stderr, "NUVREL_TEST_PART %s names no test function\n",
                     qPrintable(part.join(QLatin1Char('/'))));
        return {};
    }
    return arguments;
}

// Like QTEST_MAIN, with the program's own names and the standard paths in
// test mode, so settings and data never land in the user's real folders. A
// window's warning while the test object ends fails the program too
// (qmlWarnings.h).
#define NUVREL_TEST_MAIN(TestObject)                                                  \
    int main(int argc, char* argv[])                                                  \
    {                                                                                 \
        QStandardPaths::setTestModeEnabled(true);                                     \
        QApplication app(argc, argv);                                                 \
        QCoreApplication::setOrganizationName(QLatin1String(App::OrganizationName)); \
        QCoreApplication::setApplicationName(QLatin1String(App::ApplicationName));   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                      \
        int result = 0;                                                               \
        {                                                                             \
            TestObject tc;                                                            \
            QTEST_SET_MAIN_SOURCE_PATH                                                \
            const QStringList arguments = testArguments(tc, argc, argv);              \
            result = arguments.isEmpty() ? 1 : QTest::qExec(&tc, arguments);          \
            QmlWarnings::afterTests();                                                \
        }                                                                             \
        return QmlWarnings::finish(result);                                           \
    }
