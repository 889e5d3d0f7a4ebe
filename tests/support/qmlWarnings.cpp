#include "qmlWarnings.h"

#include <QCoreApplication>
#include <QMutex>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace QmlWarnings {

namespace {

// An image the panel names (a payment icon) that could not be fetched: the
// network's doing, which the window answers by showing a glyph instead.
bool isRemoteImageFailure(const QString& message)
{
    return message.contains(QLatin1String("Error transferring http"));
}

// A line of the program's own diagnostics, "[Area] ..." or "[Area][Step]: ...":
// what the tests provoke (a panel that fails, a core that ends). The
// program's print of a QML warning is no such line.
bool isProgramDiagnostic(const QString& message)
{
    static const QRegularExpression tag(QStringLiteral("^\\[[A-Za-z]+\\]"));
    return tag.match(message).hasMatch() && !message.startsWith(QLatin1String("[QML Warning]"));
}

// The engine prints its warnings with the document's address as the
// message's file, the warning starting with it.
bool isEngineWarning(const QMessageLogContext& context, const QString& message)
{
    return (context.file && *context.file && message.startsWith(QLatin1String(context.file)))
           || message.startsWith(QLatin1String("<Unknown File>"));
}

// Warnings of Qt that tell of no fault of the window, each with why.
struct Benign
{
    const char* text;
    const char* reason;
};
constexpr Benign BenignWarnings[] = {
    {"items in the process of being created at engine destruction",
     "a window that ends while it still builds parts in the background (a test's window at the test's end, "
     "the program closed during its start): Qt notes the parts it drops"},
};

QMutex lock;
QtMessageHandler previous = nullptr;
bool installed = false;
QThread* mainThread = nullptr;
std::function<void(const QString&)> sink;
QStringList kept;
thread_local bool judging = false;

void keep(const QString& fault)
{
    const QMutexLocker locker(&lock);
    kept.append(fault);
}

void deliver(const QString& fault)
{
    if (QThread::currentThread() == mainThread) {
        if (sink)
            sink(fault);
        return;
    }
    // Reported where the tests run; without an event loop left, kept.
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [fault] { deliver(fault); }, Qt::QueuedConnection);
    else
        keep(fault);
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previous)
        previous(type, context, message);
    if (judging)
        return;
    judging = true;
    const QString fault = faultOf(type, context, message);
    if (!fault.isEmpty())
        deliver(fault);
    judging = false;
}

// On top of the handlers there are, once: the test framework puts its own
// there when it starts, and passes on nothing while it runs.
void install()
{
    if (installed)
        return;
    installed = true;
    mainThread = QThread::currentThread();
    const QtMessageHandler current = qInstallMessageHandler(handle);
    if (current != handle)
        previous = current;
}

} // namespace

QString faultOf(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg)
        return {};
    const QLatin1String category(context.category ? context.category : "default");
    if (category == QLatin1String("qml") || category == QLatin1String("js")) {
        return QStringLiteral("console message: %1:%2: %3")
            .arg(QLatin1String(context.file ? context.file : "?"))
            .arg(context.line)
            .arg(message);
    }
    if (isEngineWarning(context, message))
        return isRemoteImageFailure(message) ? QString() : QStringLiteral("QML warning: ") + message;
    if (isProgramDiagnostic(message) || isBenign(message))
        return {};
    if (category != QLatin1String("default"))
        return QStringLiteral("Qt warning: %1: %2").arg(category, message);
    return QStringLiteral("Qt warning: ") + message;
}

bool isBenign(const QString& message)
{
    return std::any_of(std::begin(BenignWarnings), std::end(BenignWarnings),
                       [&](const Benign& benign) { return message.contains(QLatin1String(benign.text)); });
}

void watch(std::function<void(const QString&)> report)
{
    sink = std::move(report);
    install();
}

void failTests()
{
    watch([](const QString& fault) {
        const QString where = QTest::currentTestFunction() ? QString() : QStringLiteral(" (between test functions)");
        QTest::qFail(qPrintable(fault + where), __FILE__, __LINE__);
    });
}

void failTestsOn(QQmlEngine& engine)
{
    engine.setOutputWarningsToStandardError(true);
    failTests();
}

void afterTests()
{
    if (!installed)
        return;
    sink = keep;
    installed = false;
    install();
}

int finish(int result)
{
    const QMutexLocker locker(&lock);
    for (const QString& fault : std::as_const(kept))
        std::fprintf(stderr, "FAIL after the last test function: %s\n", qPrintable(fault));
    std::fflush(stderr);
    return kept.isEmpty() || result != 0 ? result : 1;
}

} // namespace QmlWarnings
