// Which warnings fail the window's tests (qmlWarnings.h): QML cases made to
// warn, run as a QML test program of their own, and the rule itself.
#include "qmlWarnings.h"
#include "testMain.h"

#include <QProcess>

// Checks the rule at two levels: casesThatWarnFail() runs a separate QML test program and reads
// its printed verdict and exit code, while faults() hands single messages straight to
// QmlWarnings::faultOf(). Qt Test fills each from the _data function of the same name, one run per
// row.
class TestWarningRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void casesThatWarnFail_data()
    {
        QTest::addColumn<QString>("file");
        // Lines of the verdict.
        QTest::addColumn<QStringList>("verdict");
        // The PASS line for the second function shows that the failure stays with the function
        // that warned and does not spread to the next one.
        QTest::newRow("console warning in a test")
            << "tst_consoleWarning.qml"
            << QStringList{"FAIL!  : qml_warningCases::ConsoleWarning::test_warns() console message: ",
                           "a warning of the document",
                           "PASS   : qml_warningCases::ConsoleWarning::test_staysQuiet()"};
        QTest::newRow("Qt's own warning in a test")
            << "tst_qtWarning.qml"
            << QStringList{"FAIL!  : qml_warningCases::QtWarning::test_asksForAFontOfNoSize() "
                           "Qt warning: QFont::setPointSize: Point size <= 0"};
        // The test function itself passes here, so the non-zero exit code checked below has to
        // come from the warning given after it.
        QTest::newRow("warning after the last test function")
            << "tst_warningAtTheEnd.qml"
            << QStringList{"PASS   : qml_warningCases::WarningAtTheEnd::test_passes()",
                           "a warning as the file ends (between test functions)"};
    }

    void casesThatWarnFail()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, verdict);
        QProcess cases;
        // readAll() reads standard output alone, so merging brings in what the program writes to
        // standard error too.
        cases.setProcessChannelMode(QProcess::MergedChannels);
        cases.start(QStringLiteral(NUVREL_WARNING_CASES),
                    {QStringLiteral("-input"), QStringLiteral(NUVREL_WARNING_CASES_DIR "/") + file});
        // Also false when the program could not be started; the limit is one minute.
        QVERIFY(cases.waitForFinished(60000));
        const QString output = QString::fromUtf8(cases.readAll());
        // A crash must not count as the expected failure, so the exit has to be a normal one
        // before its code is looked at.
        QCOMPARE(cases.exitStatus(), QProcess::NormalExit);
        QVERIFY2(cases.exitCode() != 0, qPrintable(output));
        // Each text is looked for anywhere in the output: the order and further lines are not
        // checked, and a miss prints the whole output.
        for (const QString& line : verdict)
            QVERIFY2(output.contains(line), qPrintable(line + QStringLiteral("\n---\n") + output));
    }

    void faults_data()
    {
        // The message type travels as an int and is cast back to QtMsgType in faults().
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        // The start of the fault, or empty when the message is none.
        QTest::addColumn<QString>("fault");

        const QByteArray main = "qrc:/appclient/Main.qml";
        QTest::newRow("console.warn") << int(QtWarningMsg) << QByteArray("qml") << main << "careful"
                                      << "console message: qrc:/appclient/Main.qml:7: careful";
        QTest::newRow("console.error") << int(QtCriticalMsg) << QByteArray("js") << main << "broken"
                                       << "console message: ";
        QTest::newRow("console.log") << int(QtDebugMsg) << QByteArray("qml") << main << "hello" << QString();
        // The same file as the console rows, but the category "default": the fault is then named a
        // QML warning, and the message brings its own location.
        QTest::newRow("engine warning")
            << int(QtWarningMsg) << QByteArray("default") << main
            << "qrc:/appclient/Main.qml:7: TypeError: Cannot read property 'x' of null"
            << "QML warning: qrc:/appclient/Main.qml:7: TypeError";
        // A warning from a QML file that is still no fault: the image could not be fetched from
        // its server.
        QTest::newRow("image from the network")
            << int(QtWarningMsg) << QByteArray("default") << main
            << "qrc:/appclient/Main.qml:7:5: QML Image: Error transferring http://127.0.0.1:9/x.png - server "
               "replied: Not Found"
            << QString();
        QTest::newRow("polish loop") << int(QtWarningMsg) << QByteArray("default") << QByteArray()
                                     << "QQuickWindow: possible QQuickItem::polish() loop"
                                     << "Qt warning: QQuickWindow: possible";
        // A category other than "default" shows up in the fault, ahead of the message; the row
        // above has none there.
        QTest::newRow("a category of Qt") << int(QtWarningMsg) << QByteArray("qt.qpa.xcb") << QByteArray()
                                          << "failed" << "Qt warning: qt.qpa.xcb: failed";
        // This row and the next differ only in the message: a bracketed tag at the start excuses
        // this one, but not "[QML Warning]".
        QTest::newRow("the program's diagnostic")
            << int(QtWarningMsg) << QByteArray("default") << QByteArray()
            << "[VersionChecker] Version check failed: Unable to connect to server" << QString();
        QTest::newRow("the program's print of a QML warning")
            << int(QtWarningMsg) << QByteArray("default") << QByteArray()
            << "[QML Warning] qrc:/appclient/Main.qml:7: TypeError" << "Qt warning: [QML Warning]";
        QTest::newRow("Qt's benign note")
            << int(QtWarningMsg) << QByteArray("default") << QByteArray()
            << "There are still \"2\" items in the process of being created at engine destruction." << QString();
    }

    void faults()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(QString, fault);
        // The context keeps bare pointers, so file and category have to outlive it. An empty file
        // becomes null, which stands for a message without a source location.
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), 7, nullptr,
                                         category.constData());
        const QString found = QmlWarnings::faultOf(QtMsgType(type), context, message);
        // The empty case needs a branch of its own: any string starts with an empty one, so
        // startsWith() would let an unwanted fault through.
        if (fault.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.startsWith(fault), qPrintable(found));
    }
};

NUVREL_TEST_MAIN(TestWarningRules)
#include "tst_warningRules.moc"
