// The screenshot gallery: renders every scene of scenes/ (each a document of
// the window in its states) in every language the window offers and in
// both themes, to <out>/<scene>-<state>-<theme>-<language>.png.
//
//   gallery [--out <folder>] [--check] [--language <code>] [--theme <light|dark>] [scene ...]
//
// --check fails the run when a shot is missing, has the wrong size or is
// one flat colour, when texts or controls of a page cover one another, or
// when the QML engine warns while a shot is made. Runs on the QML test
// environment: the real published objects against the panel stand-in.
#include "layoutFaults.h"
#include "qmlEnvironment.h"
#include "qmlWarnings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <memory>

namespace {

const QStringList Languages = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("zh-Hant")};
const QStringList Themes = {QStringLiteral("light"), QStringLiteral("dark")};
constexpr QSize DefaultSize(400, 760);
constexpr int ReadyTimeoutMs = 30000;
constexpr int RestTimeoutMs = 30000;

// Switches the theme and the language from QML, the way the window does.
// A language the window cannot show yet (no Translations, or one that does
// not take the code) is skipped.
constexpr char ControlSource[] = R"(
import QtQuick
import appclient
QtObject {
    function setDark(dark) { Theme.darkMode = dark }
    function setLanguage(code) {
        if (typeof Translations === "undefined" || typeof Translations.setLanguagePreference !== "function")
            return code === "en"
        Translations.setLanguagePreference(code)
        return Translations.currentLanguage === code
    }
}
)";

bool inherits(const QObject* object, const char* className)
{
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (qstrcmp(meta->className(), className) == 0)
            return true;
    }
    return false;
}

// Whether the object still moves towards where the state put it: a running
// animation that ends (an endless one, a spinner's, never does), a
// transition, a behaviour short of its target, a flick, or an image or a
// loader still loading; no animator in an item that is not shown.
bool moving(const QObject* object)
{
    // An animator in an item not shown waits for it to be drawn, and moves
    // nothing in the picture; an animation of the GUI thread runs anyway
    // (a pop-up fading in from hidden).
    for (const QObject* up = inherits(object, "QQuickAnimator") ? object->parent() : nullptr; up;
         up = up->parent()) {
        if (const auto* item = qobject_cast<const QQuickItem*>(up)) {
            if (!item->isVisible())
                return false;
            break;
        }
    }
    if (inherits(object, "QQuickAbstractAnimation")) {
        return object->property("running").toBool() && !object->property("paused").toBool()
            && object->property("loops").toInt() > 0;
    }
    if (inherits(object, "QQuickTransition"))
        return object->property("running").toBool();
    if (inherits(object, "QQuickBehavior")) {
        const QVariant target = object->property("targetValue");
        const auto* owner = object->property("targetProperty").value<QObject*>();
        if (!target.isValid() || !owner)
            return false;
        const QObject* item = owner->property("object").value<QObject*>();
        const QByteArray name = owner->property("name").toString().toUtf8();
        return item && !name.isEmpty() && item->property(name.constData()) != target;
    }
    if (inherits(object, "QQuickFlickable"))
        return object->property("moving").toBool();
    // Image.Loading and Loader.Loading alike.
    if (inherits(object, "QQuickImageBase") || inherits(object, "QQuickLoader"))
        return object->property("status").toInt() == 2;
    return false;
}

// What of the scene still moves, named; nothing once it is at rest. The
// scene's own objects and what its window shows (pop-ups draw in the
// window's overlay).
QStringList stillMoving(QObject* root, QQuickWindow* window)
{
    QSet<QObject*> objects;
    for (QObject* top : {root, static_cast<QObject*>(window->contentItem())}) {
        objects.insert(top);
        for (QObject* child : top->findChildren<QObject*>())
            objects.insert(child);
    }
    QStringList names;
    for (QObject* object : std::as_const(objects)) {
        if (moving(object))
            names.append(object->objectName().isEmpty() ? QString::fromUtf8(object->metaObject()->className())
                                                        : object->objectName());
    }
    return names;
}

bool isFlat(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

class Gallery
{
public:
    Gallery(QQmlEngine& engine, QString outDir, bool check, QStringList languages, QStringList themes)
        : m_engine(engine), m_outDir(std::move(outDir)), m_check(check), m_languages(std::move(languages)),
          m_themes(std::move(themes))
    {
        QQmlComponent control(&m_engine);
        control.setData(ControlSource, QUrl::fromLocalFile(QStringLiteral(NUVREL_GALLERY_SCENES_DIR "/.control.qml")));
        m_control.reset(control.create());
        if (!m_control)
            qWarning() << control.errors();
        QmlWarnings::watch([this](const QString& warning) { m_warnings.append(warning); });
    }

    bool ready() const { return m_control != nullptr; }
    int shots() const { return m_shots; }
    int failures() const { return m_failures; }

    void render(const QString& sceneFile)
    {
        const QString scene = QFileInfo(sceneFile).completeBaseName();
        QQmlComponent component(&m_engine, QUrl::fromLocalFile(sceneFile));
        if (component.isError()) {
            fail(scene, QStringLiteral("does not load: ") + component.errorString());
            return;
        }
        m_warnings.clear();
        const QStringList states = sceneStates(component, scene);
        failOnWarnings(scene);
        for (const QString& language : std::as_const(m_languages)) {
            if (!call("setLanguage", language).toBool())
                continue;
            for (const QString& theme : std::as_const(m_themes)) {
                call("setDark", theme == QLatin1String("dark"));
                for (const QString& state : states)
                    shoot(component, scene, state, theme, language);
            }
        }
        call("setLanguage", QStringLiteral("en"));
        call("setDark", false);
    }

private:
    QVariant call(const char* method, const QVariant& argument)
    {
        QVariant result;
        QMetaObject::invokeMethod(m_control.get(), method, Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, argument));
        return result;
    }

    QStringList sceneStates(QQmlComponent& component, const QString& scene)
    {
        std::unique_ptr<QObject> probe(component.create());
        const QStringList states = probe ? probe->property("sceneStates").toStringList() : QStringList();
        if (states.isEmpty())
            fail(scene, QStringLiteral("declares no sceneStates"));
        return states;
    }

    void shoot(QQmlComponent& component, const QString& scene, const QString& state, const QString& theme,
               const QString& language)
    {
        const QString name = QStringLiteral("%1-%2-%3-%4").arg(scene, state, theme, language);
        m_warnings.clear();
        takeShot(component, name, state);
        // Also what the scene's end brought up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        failOnWarnings(name);
    }

    void takeShot(QQmlComponent& component, const QString& name, const QString& state)
    {
        std::unique_ptr<QObject> root(component.create());
        if (!root) {
            fail(name, component.errorString());
            return;
        }
        QSize size = root->property("sceneSize").toSize();
        if (size.isEmpty())
            size = DefaultSize;

        // A scene is an item shown in a window of the scene's size, or a
        // window of its own.
        std::unique_ptr<QQuickWindow> host;
        QQuickWindow* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            auto* item = qobject_cast<QQuickItem*>(root.get());
            if (!item) {
                fail(name, QStringLiteral("is neither an item nor a window"));
                return;
            }
            host = std::make_unique<QQuickWindow>();
            window = host.get();
            item->setParentItem(window->contentItem());
            item->setSize(size);
        }
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            fail(name, QStringLiteral("window never shown"));
            return;
        }

        QMetaObject::invokeMethod(root.get(), "showState", Q_ARG(QVariant, state));
        const QVariant ready = root->property("sceneReady");
        if (ready.isValid() && !QTest::qWaitFor([&] { return root->property("sceneReady").toBool(); }, ReadyTimeoutMs))
            fail(name, QStringLiteral("never ready"));
        // The picture shows the state, not the way to it.
        QStringList moving;
        const bool atRest = QTest::qWaitFor([&] { return (moving = stillMoving(root.get(), window)).isEmpty(); },
                                            RestTimeoutMs);
        if (!atRest)
            fail(name, QStringLiteral("never comes to rest: ") + moving.join(QStringLiteral(", ")));
        QQuickTest::qWaitForPolish(window);
        const QImage image = window->grabWindow();
        const QString path = QDir(m_outDir).filePath(name + QStringLiteral(".png"));
        ++m_shots;
        if (image.isNull() || !image.save(path)) {
            fail(name, QStringLiteral("no picture"));
            return;
        }
        if (m_check && image.size() != size * window->devicePixelRatio())
            fail(name, QStringLiteral("is %1x%2").arg(image.width()).arg(image.height()));
        else if (m_check && isFlat(image))
            fail(name, QStringLiteral("is one flat colour"));
        else
            std::printf("%s\n", qPrintable(path));
        if (m_check) {
            for (const QString& fault : layoutFaults(window->contentItem()))
                fail(name, fault);
        }
        window->hide();
    }

    void failOnWarnings(const QString& name)
    {
        if (!m_check)
            return;
        for (const QString& warning : std::as_const(m_warnings))
            fail(name, warning);
        m_warnings.clear();
    }

    void fail(const QString& name, const QString& why)
    {
        ++m_failures;
        std::fprintf(stderr, "FAIL %s: %s\n", qPrintable(name), qPrintable(why));
    }

    QQmlEngine& m_engine;
    QString m_outDir;
    bool m_check = false;
    QStringList m_languages;
    QStringList m_themes;
    std::unique_ptr<QObject> m_control;
    QStringList m_warnings;
    int m_shots = 0;
    int m_failures = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QmlEnvironment::prepareProcess();
    QApplication app(argc, argv);
    QmlEnvironment::nameApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the window's scenes to PNG files"));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder of the pictures."),
                                       QStringLiteral("folder"), QStringLiteral(NUVREL_BINARY_DIR "/gallery"));
    const QCommandLineOption checkOption(QStringLiteral("check"),
                                         QStringLiteral("Fail on a missing, misfit or flat picture."));
    const QCommandLineOption languageOption(QStringLiteral("language"),
                                            QStringLiteral("Only this language (default: each the window offers)."),
                                            QStringLiteral("code"));
    const QCommandLineOption themeOption(QStringLiteral("theme"),
                                         QStringLiteral("Only this theme, light or dark (default: both)."),
                                         QStringLiteral("theme"));
    parser.addOption(outOption);
    parser.addOption(checkOption);
    parser.addOption(languageOption);
    parser.addOption(themeOption);
    parser.addPositionalArgument(QStringLiteral("scene"), QStringLiteral("Scenes to render (default: all)."));
    parser.process(app);

    // Scenes lie in folders by feature, as the window's documents do; a
    // scene is named by its file's base name.
    QMap<QString, QString> sceneFiles;
    QDirIterator sceneIt(QStringLiteral(NUVREL_GALLERY_SCENES_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (sceneIt.hasNext()) {
        const QFileInfo info(sceneIt.next());
        if (info.dir().dirName() != QLatin1String("parts"))
            sceneFiles.insert(info.completeBaseName(), info.filePath());
    }
    QStringList scenes = parser.positionalArguments();
    if (scenes.isEmpty())
        scenes = sceneFiles.keys();

    int result = 1;
    {
        QmlEnvironment environment;
        if (!environment.start())
            return 1;
        QQmlEngine engine;
        environment.prepare(engine);
        const QString outDir = parser.value(outOption);
        QDir().mkpath(outDir);

        const QStringList languages = parser.isSet(languageOption) ? QStringList{parser.value(languageOption)} : Languages;
        const QStringList themes = parser.isSet(themeOption) ? QStringList{parser.value(themeOption)} : Themes;
        if (!Themes.contains(themes.first())) {
            std::fprintf(stderr, "FAIL: no theme %s\n", qPrintable(themes.first()));
            return 1;
        }
        Gallery gallery(engine, outDir, parser.isSet(checkOption), languages, themes);
        if (!gallery.ready())
            return 1;
        QElapsedTimer timer;
        timer.start();
        for (const QString& scene : std::as_const(scenes)) {
            const QString file = sceneFiles.value(scene);
            if (file.isEmpty()) {
                std::fprintf(stderr, "FAIL %s: no scene of that name\n", qPrintable(scene));
                return 1;
            }
            gallery.render(file);
        }
        std::printf("%d pictures in %s (%lld ms); %d failed\n", gallery.shots(), qPrintable(outDir),
                    timer.elapsed(), gallery.failures());
        result = gallery.failures() == 0 && gallery.shots() > 0 ? 0 : 1;
        // What the scenes' engine leaves as it ends fails the check too.
        QmlWarnings::afterTests();
    }
    return parser.isSet(checkOption) ? QmlWarnings::finish(result) : result;
}
