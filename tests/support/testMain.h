#pragma once

#include "appConstants.h"
#include "qmlWarnings.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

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
            result = QTest::qExec(&tc, argc, argv);                                   \
            QmlWarnings::afterTests();                                                \
        }                                                                             \
        return QmlWarnings::finish(result);                                           \
    }
