// Where the theme keeps its switch: the platform's native settings store,
// read once by each new engine, never the program's settings file.
#include "testMain.h"
#include "testUtils.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>

#include <memory>

namespace {

// The native store as the theme's settings object opens it.
QString nativeStoreFile()
{
    return QSettings().fileName();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fresh engine and a reader of the theme's switch, as the program's first
// use of the theme would create it.
class ThemeSession
{
public:
    ThemeSession()
    {
        m_engine.addImportPath(QStringLiteral(NUVREL_BINARY_DIR));
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport appclient\n"
                          "QtObject {\n"
                          "    property bool dark: Theme.darkMode\n"
                          "    property color surface: Theme.surfaceColor\n"
                          "    function setDark(value) { Theme.darkMode = value }\n"
                          "}\n",
                          QUrl());
        m_reader.reset(component.create());
        if (!m_reader)
            qWarning() << component.errors();
    }

    bool ok() const { return m_reader != nullptr; }
    bool dark() const { return m_reader->property("dark").toBool(); }
    QColor surface() const { return m_reader->property("surface").value<QColor>(); }
    void setDark(bool value) { QMetaObject::invokeMethod(m_reader.get(), "setDark", Q_ARG(QVariant, value)); }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_reader;
};

} // namespace

class TestThemeStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QFile::remove(nativeStoreFile());
        QFile::remove(appSettings().fileName());
    }

    void firstStartIsLight()
    {
        ThemeSession theme;
        QVERIFY(theme.ok());
        QCOMPARE(theme.dark(), false);
        QCOMPARE(theme.surface(), QColor("#ffffff"));
    }

    void theSwitchIsWrittenAtOnceToTheNativeStoreOnly()
    {
        appSettings().setValue(QStringLiteral("Window/width"), 400);
        appSettings().sync();
        const QByteArray iniBefore = contents(appSettings().fileName());

        ThemeSession theme;
        theme.setDark(true);
        // On disk while the engine still runs.
        const QByteArray stored = contents(nativeStoreFile());
        QVERIFY2(stored.contains("[Theme]") && stored.contains("darkMode=true"), stored.constData());
        QCOMPARE(contents(appSettings().fileName()), iniBefore);
    }

    void aFreshEngineStartsInTheStoredMode()
    {
        {
            ThemeSession theme;
            theme.setDark(true);
        }
        ThemeSession next;
        QCOMPARE(next.dark(), true);
        QCOMPARE(next.surface(), QColor("#222222"));
    }

    void switchingTwiceStoresTheFirstMode()
    {
        {
            ThemeSession theme;
            theme.setDark(true);
            theme.setDark(false);
            QVERIFY(contents(nativeStoreFile()).contains("darkMode=false"));
        }
        ThemeSession next;
        QCOMPARE(next.dark(), false);
    }

    void theSettingsFileDoesNotCarryTheMode()
    {
        {
            ThemeSession theme;
            theme.setDark(true);
        }
        appSettings().setValue(QStringLiteral("Language/language"), QStringLiteral("zh"));
        appSettings().sync();
        const QByteArray iniBefore = contents(appSettings().fileName());

        // Losing the settings file keeps the mode.
        QFile::remove(appSettings().fileName());
        QCOMPARE(ThemeSession().dark(), true);

        // Clearing the store's group starts light and leaves the file alone.
        appSettings().setValue(QStringLiteral("Language/language"), QStringLiteral("zh"));
        appSettings().sync();
        QSettings native;
        native.remove(QStringLiteral("Theme"));
        native.sync();
        QCOMPARE(ThemeSession().dark(), false);
        QCOMPARE(contents(appSettings().fileName()), iniBefore);
    }
};

NUVREL_TEST_MAIN(TestThemeStore)
#include "tst_themeStore.moc"
