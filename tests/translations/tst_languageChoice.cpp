/*
 * Starts the Translations singleton against prepared stores and a prepared locale, then checks
 * which language it settles on, whether that counts as a preference and what reaches the disk.
 * writeKeys fills the settings file and the native store, DefaultLocale sets the locale, and only
 * then is an engine built, because the language is settled as the singleton is created. Results
 * are read from the singleton's properties, from the files themselves and from
 * Platform::displayLanguage, which has to agree. The stores outlive a test, so init empties both
 * before each one.
 */
#include "platform.h"
#include "testMain.h"
#include "translationsKit.h"
#include "windowGrab.h"

#include <QFile>
#include <QFontDatabase>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// What a group "Language" holds: an absent key is an invalid variant.
struct LanguageKeys
{
    QVariant language;
    // A variant because markerReading stores booleans, integers, doubles and text here, and the
    // type that was written is part of what it tests.
    QVariant marker;
};

QSettings nativeStore()
{
    // QSettings can be neither copied nor moved; this works because the returned temporary is
    // built directly in the caller's place.
    return QSettings(); // the organisation's and application's native store
}

// Takes an rvalue so that the result of appSettings() or nativeStore() can be passed directly. The
// store's whole content is replaced, so keys of {} leave it empty.
void writeKeys(QSettings&& settings, const LanguageKeys& keys)
{
    settings.clear();
    settings.beginGroup(QStringLiteral("Language"));
    // An invalid variant must not reach setValue, which would write an entry for it: the key would
    // then exist instead of being absent.
    if (keys.language.isValid())
        settings.setValue(QStringLiteral("language"), keys.language);
    if (keys.marker.isValid())
        settings.setValue(QStringLiteral("languagePreferenceSaved"), keys.marker);
    settings.endGroup();
    // Writes the file now, so the snapshots taken by fileState right after show the prepared
    // state.
    settings.sync();
}

// The file's bytes, or a marker for no file.
QByteArray fileState(const QString& path)
{
    QFile file(path);
    // Without a marker of its own a missing file would read like an empty one, and a start that
    // merely created the file would go unnoticed.
    if (!file.exists())
        return QByteArrayLiteral("<no file>");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>");
}

// The two keys as they stand on disk, read from a copy of the file so no
// cache of this process answers.
LanguageKeys keysOnDisk(const QString& path)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    // With no file at the path the copy fails, the settings below are empty and both variants come
    // back invalid, so a comparison with an expected language fails.
    QFile::copy(path, copy);
    QSettings settings(copy, QSettings::IniFormat);
    return {settings.value(QStringLiteral("Language/language")),
            settings.value(QStringLiteral("Language/languagePreferenceSaved"))};
}

// Sets the process-wide default locale for a scope. The destructor goes to the C locale, not to
// the one found before, so these objects must not be nested. One has to outlive both the
// singleton's creation and the calls of displayLanguage that are compared with it.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// Lets addColumn and QFETCH carry the type. The macro specialises a Qt template and so has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(LanguageKeys)

// The language the window settles on at start, where the choice is kept,
// and the one reading of the stored keys that the window and the native
// side share. Each start gets an engine of its own.
class TestLanguageChoice : public QObject
{
    Q_OBJECT

    QString iniPath = appSettings().fileName();
    QString nativePath = nativeStore().fileName();

private Q_SLOTS:
    // Qt Test calls this before each data row too, so a preference stored by one row cannot decide
    // the start of the next.
    void init()
    {
        writeKeys(appSettings(), {});
        writeKeys(nativeStore(), {});
    }

    // The rows spell out an order of precedence: a known code in the settings file, then one in
    // the legacy store, then the locale. An "en" without the marker counts as no choice and leads
    // on to the locale, where Taiwan, Hong Kong and Macao give zh-Hant, the mainland and Singapore
    // zh, and the two other locales en.
    void startUp_data()
    {
        QTest::addColumn<LanguageKeys>("ini");
        QTest::addColumn<LanguageKeys>("legacy");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("preference");
        QTest::addColumn<QString>("storedLanguage"); // empty: the file is left as it was
        const LanguageKeys none;
        const QVariant yes(QStringLiteral("true"));
        QTest::newRow("nothing saved, Taiwan") << none << none << "zh_TW" << "zh-Hant" << false << "";
        QTest::newRow("nothing saved, Hong Kong") << none << none << "zh_HK" << "zh-Hant" << false << "";
        QTest::newRow("nothing saved, Macao") << none << none << "zh_MO" << "zh-Hant" << false << "";
        QTest::newRow("nothing saved, mainland") << none << none << "zh_CN" << "zh" << false << "";
        QTest::newRow("nothing saved, Singapore") << none << none << "zh_SG" << "zh" << false << "";
        QTest::newRow("nothing saved, US") << none << none << "en_US" << "en" << false << "";
        QTest::newRow("nothing saved, Japan") << none << none << "ja_JP" << "en" << false << "";
        QTest::newRow("unmarked en follows the locale")
            << LanguageKeys{"en", {}} << none << "zh_CN" << "zh" << false << "";
        QTest::newRow("marked en") << LanguageKeys{"en", yes} << none << "zh_TW" << "en" << true << "en";
        // Unlike "en", a stored Chinese code counts as chosen even without the marker, and the
        // start completes the file: {zh, absent} becomes {zh, true}.
        QTest::newRow("unmarked zh stays and gets the marker")
            << LanguageKeys{"zh", {}} << none << "en_US" << "zh" << true << "zh";
        QTest::newRow("saved zh-Hant") << LanguageKeys{"zh-Hant", yes} << none << "zh_CN" << "zh-Hant" << true
                                       << "zh-Hant";
        // A choice found only in the legacy store is copied to the settings file, marker included,
        // while the legacy store keeps its content.
        QTest::newRow("legacy store only, marked")
            << none << LanguageKeys{"zh-Hant", yes} << "en_US" << "zh-Hant" << true << "zh-Hant";
        QTest::newRow("legacy store only, unmarked")
            << none << LanguageKeys{"zh-Hant", {}} << "en_US" << "zh-Hant" << true << "zh-Hant";
        QTest::newRow("legacy unmarked en follows the locale")
            << none << LanguageKeys{"en", {}} << "zh_HK" << "zh-Hant" << false << "";
        // Tells precedence from fallback: the legacy store would give zh, but the file's unmarked
        // "en" already rules it out, so zh_TW decides and the result is zh-Hant.
        QTest::newRow("settings file wins over legacy store")
            << LanguageKeys{"en", {}} << LanguageKeys{"zh", yes} << "zh_TW" << "zh-Hant" << false << "";
        // Codes are compared by case, so "ZH" is unknown and its marker is worth nothing; the
        // legacy zh is taken and replaces it in the file.
        QTest::newRow("unknown code in the file lets legacy apply")
            << LanguageKeys{"ZH", yes} << LanguageKeys{"zh", {}} << "en_US" << "zh" << true << "zh";
        QTest::newRow("unknown code, no legacy") << LanguageKeys{"fr", yes} << none << "en_US" << "en" << false << "";
        QTest::newRow("marker without language") << LanguageKeys{{}, yes} << none << "zh_CN" << "zh" << false << "";
    }
    void startUp()
    {
        QFETCH(LanguageKeys, ini);
        QFETCH(LanguageKeys, legacy);
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QFETCH(bool, preference);
        QFETCH(QString, storedLanguage);
        writeKeys(appSettings(), ini);
        writeKeys(nativeStore(), legacy);
        const QByteArray iniBefore = fileState(iniPath);
        const QByteArray nativeBefore = fileState(nativePath);
        const DefaultLocale systemLocale(locale);
        {
            TranslationsUnderTest singleton;
            QVERIFY(singleton.isValid());
            QCOMPARE(singleton.language(), language);
            QCOMPARE(singleton.object->property("hasLanguagePreference").toBool(), preference);
            if (storedLanguage.isEmpty()) {
                QCOMPARE(fileState(iniPath), iniBefore);
            } else {
                // Read while the singleton is still alive, which shows that the start itself wrote
                // the keys and did not leave them for the engine's end.
                const LanguageKeys stored = keysOnDisk(iniPath);
                QCOMPARE(stored.language.toString(), storedLanguage);
                QCOMPARE(stored.marker.toString(), QStringLiteral("true"));
            }
        }
        // The legacy store is only ever read, and nothing is left to be
        // written when the engine goes.
        QCOMPARE(fileState(nativePath), nativeBefore);
        if (storedLanguage.isEmpty())
            QCOMPARE(fileState(iniPath), iniBefore);
        // The native side reads the stores as the start left them and must come to the same
        // language by its own reading.
        QCOMPARE(Platform::displayLanguage(), language);
    }

    // One reading of the marker on both sides, whatever wrote it.
    void markerReading_data()
    {
        QTest::addColumn<QVariant>("marker");
        QTest::addColumn<bool>("set");
        QTest::newRow("boolean true") << QVariant(true) << true;
        QTest::newRow("boolean false") << QVariant(false) << false;
        QTest::newRow("number 1") << QVariant(1) << true;
        QTest::newRow("number 1.0") << QVariant(1.0) << true;
        QTest::newRow("number 0") << QVariant(0) << false;
        // Only the number 1 sets the marker. A plain truth test would take 2 as well, so neither
        // side may use one.
        QTest::newRow("number 2") << QVariant(2) << false;
        QTest::newRow("text true") << QVariant("true") << true;
        QTest::newRow("text TRUE") << QVariant("TRUE") << true;
        QTest::newRow("text True") << QVariant("True") << true;
        QTest::newRow("text 1") << QVariant("1") << true;
        QTest::newRow("text yes") << QVariant("yes") << false;
        QTest::newRow("text on") << QVariant("on") << false;
        QTest::newRow("text no") << QVariant("no") << false;
        QTest::newRow("text false") << QVariant("false") << false;
        QTest::newRow("text FALSE") << QVariant("FALSE") << false;
        QTest::newRow("text 0") << QVariant("0") << false;
        QTest::newRow("text 2") << QVariant("2") << false;
        QTest::newRow("empty text") << QVariant("") << false;
        QTest::newRow("blank before true") << QVariant(" true") << false;
    }
    void markerReading()
    {
        QFETCH(QVariant, marker);
        QFETCH(bool, set);
        const DefaultLocale systemLocale(QStringLiteral("zh_CN"));
        // The rules themselves, on the value as it is.
        {
            // Called directly, the two readers get the variant with its type intact; through an
            // INI file a boolean or number would come back as text.
            TranslationsUnderTest singleton;
            QVERIFY(singleton.isValid());
            QCOMPARE(singleton.call("boolSettingValue", {marker}).toBool(), set);
            QCOMPARE(Platform::isPreferenceMarked(marker), set);
        }
        // And through the settings file: a marked "en" holds, an unmarked
        // one gives way to the Chinese locale, on both sides alike.
        writeKeys(appSettings(), {QStringLiteral("en"), marker});
        // With zh_CN as the locale the two outcomes differ: marker 1 keeps the stored "en", marker
        // 2 leaves it unmarked and gives zh.
        const QString expected = set ? QStringLiteral("en") : QStringLiteral("zh");
        QCOMPARE(Platform::displayLanguage(), expected);
        TranslationsUnderTest singleton;
        QCOMPARE(singleton.language(), expected);
        // Asked again because a start may write to the file; the answer must not move.
        QCOMPARE(Platform::displayLanguage(), expected);
    }

    // Covers a choice that changes nothing on screen: zh_TW already shows zh-Hant, yet picking it
    // must turn the locale's result into a stored preference.
    void choosingTheShownLanguageStoresIt()
    {
        const DefaultLocale systemLocale(QStringLiteral("zh_TW"));
        TranslationsUnderTest singleton("property string okText: Translations.t(\"ok\")");
        QCOMPARE(singleton.language(), QStringLiteral("zh-Hant"));
        QCOMPARE(singleton.object->property("hasLanguagePreference").toBool(), false);
        // The string form of SIGNAL is needed since the singleton's type is written in QML and has
        // no C++ member to point to.
        QSignalSpy changes(singleton.object, SIGNAL(currentLanguageChanged()));
        singleton.call("setLanguagePreference", {QStringLiteral("zh-Hant")});
        QCOMPARE(changes.count(), 0);
        QCOMPARE(singleton.holder->property("okText").toString(), QStringLiteral("確定"));
        QCOMPARE(singleton.object->property("hasLanguagePreference").toBool(), true);
        const LanguageKeys stored = keysOnDisk(iniPath);
        QCOMPARE(stored.language.toString(), QStringLiteral("zh-Hant"));
        QCOMPARE(stored.marker.toString(), QStringLiteral("true"));
    }

    void aChoiceReachesTextsFileAndNativeSideAtOnce()
    {
        const DefaultLocale systemLocale(QStringLiteral("en_US"));
        {
            TranslationsUnderTest singleton("property string okText: Translations.t(\"ok\")\n"
                                     "property string lengthRule: Translations.t(\"password_requirement_length\")"
                                     ".arg(8).arg(64)");
            QCOMPARE(singleton.holder->property("okText").toString(), QStringLiteral("OK"));
            singleton.call("setLanguagePreference", {QStringLiteral("zh")});
            // Bound texts follow without any further signal.
            QCOMPARE(singleton.holder->property("okText").toString(), QStringLiteral("确定"));
            QCOMPARE(singleton.holder->property("lengthRule").toString(), QStringLiteral("8 到 64 个字符"));
            // On disk before anything else runs, so the native side and a
            // crash right after the choice both see it.
            QCOMPARE(keysOnDisk(iniPath).language.toString(), QStringLiteral("zh"));
            QCOMPARE(Platform::displayLanguage(), QStringLiteral("zh"));

            // An unknown code is not ignored: it switches to English, and "en" is what gets
            // stored, not "fr".
            singleton.call("setLanguagePreference", {QStringLiteral("fr")});
            QCOMPARE(singleton.language(), QStringLiteral("en"));
            QCOMPARE(singleton.holder->property("okText").toString(), QStringLiteral("OK"));
            QCOMPARE(keysOnDisk(iniPath).language.toString(), QStringLiteral("en"));
            QCOMPARE(Platform::displayLanguage(), QStringLiteral("en"));

            singleton.call("setLanguagePreference", {QStringLiteral("zh-Hant")});
        }
        // The next start keeps the choice; the legacy store stays untouched.
        TranslationsUnderTest restarted;
        QCOMPARE(restarted.language(), QStringLiteral("zh-Hant"));
        // init emptied this store, so a copy of the choice would show up here as the group
        // "Language".
        QCOMPARE(nativeStore().childKeys().size() + nativeStore().childGroups().size(), 0);
    }

    // Builds its engine by hand because TranslationsUnderTest publishes "appInfo" in its
    // constructor, and this case needs a context without it.
    void withoutTheSettingsFileTheNativeStoreIsUsed()
    {
        const DefaultLocale systemLocale(QStringLiteral("en_US"));
        writeKeys(nativeStore(), {QStringLiteral("zh"), QStringLiteral("true")});
        QQmlEngine engine;
        QQmlComponent component(&engine);
        engine.addImportPath(QStringLiteral(NUVREL_BINARY_DIR));
        component.setData("import QtQuick\nimport appclient\n"
                          "QtObject { readonly property QtObject translations: Translations }",
                          QUrl(QStringLiteral("qrc:/bareHolder.qml")));
        std::unique_ptr<QObject> holder(component.create());
        QVERIFY2(holder, qPrintable(component.errorString()));
        QObject* translations = holder->property("translations").value<QObject*>();
        QCOMPARE(translations->property("currentLanguage").toString(), QStringLiteral("zh"));
        QMetaObject::invokeMethod(translations, "setLanguagePreference", Q_ARG(QVariant, QStringLiteral("zh-Hant")));
        QCOMPARE(keysOnDisk(nativePath).language.toString(), QStringLiteral("zh-Hant"));
        QVERIFY(!appSettings().contains(QStringLiteral("Language/language")));
    }

    // For people to look at: a few texts of each kind in the three languages.
    void sampleTextsInEachLanguage()
    {
        for (const char* font : {"NotoSansSC-Regular.ttf", "Inter-Regular.otf"})
            QFontDatabase::addApplicationFont(QStringLiteral(NUVREL_SOURCE_DIR "/fonts/") + QLatin1String(font));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(NUVREL_BINARY_DIR));
        QQmlComponent component(&engine);
        // sample looks for %2 first, because a text with two markers also holds %1 and would
        // otherwise be filled only halfway.
        component.setData(R"(
import QtQuick
import appclient
Window {
    readonly property QtObject translations: Translations
    width: 420; height: 560; visible: true; color: "white"
    function sample(key) {
        var text = Translations.t(key)
        if (text.indexOf("%2") >= 0)
            return text.arg(8).arg(64)
        return text.indexOf("%1") >= 0 ? text.arg(42) : text
    }
    Column {
        x: 16; y: 16; width: parent.width - 32; spacing: 8
        Repeater {
            model: ["create_account", "no_account", "resend_in", "password_requirement_length",
                    "free_plan_claim_unavailable", "different_subscription_msg", "error_connection",
                    "payment_waiting_message", "invite_rewards_body", "type_reply", "total",
                    "privilege_explanation"]
            Text {
                width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 15
                font.family: "Noto Sans SC"; textFormat: Text.PlainText
                text: sample(modelData)
            }
        }
    }
})",
                          QUrl(QStringLiteral("qrc:/samples.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        // The grabs below need a window that has been shown; waiting here makes a platform that
        // cannot show one fail early.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QObject* translations = root->property("translations").value<QObject*>();
        QVERIFY(translations);
        for (const QString language : {"en", "zh", "zh-Hant"}) {
            QMetaObject::invokeMethod(translations, "setLanguagePreference", Q_ARG(QVariant, language));
            QVERIFY(!saveWindowGrab(window, QStringLiteral("translations-") + language).isEmpty());
        }
    }
};

NUVREL_TEST_MAIN(TestLanguageChoice)
#include "tst_languageChoice.moc"
