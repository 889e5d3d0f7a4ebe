// The program's written output as the cases read it back, published as
// "output": the debug lines since the last clear(), and log.txt.
#include "debugCapture.h"
#include "qmlEnvironment.h"
#include "shell/utils.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

namespace {

class OutputCapture : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QString debugText() const { return m_capture ? m_capture->text().mid(m_from) : QString(); }

    // The first call starts the capture: the test framework installs its
    // own message handler after the engine is made, and the capture passes
    // every line on to it.
    Q_INVOKABLE void clear()
    {
        if (!m_capture)
            m_capture = std::make_unique<DebugCapture>();
        m_from = m_capture->text().size();
    }

    Q_INVOKABLE QString logText() const
    {
        QFile file(QDir(ensureAppDataDir()).filePath(QStringLiteral("log.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    std::unique_ptr<DebugCapture> m_capture;
    qsizetype m_from = 0;
};

const bool published = QmlEnvironment::addEngineHook([](QQmlEngine& engine) {
    engine.rootContext()->setContextProperty(QStringLiteral("output"), new OutputCapture(&engine));
});

} // namespace

#include "outputCapture.moc"
