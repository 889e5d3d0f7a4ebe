/*
 * Checks how the app decides between the default scene graph and the software one, and which
 * setting of the user's takes that decision away from it. The rows cover four parts in turn:
 * recognising a software rasteriser by its OpenGL renderer string, choosing from setting, renderer
 * and GPU device, noticing that the OpenGL set-up changed, and reading the user's setting from the
 * environment. The first two parts pass their inputs as arguments. The last two write to this
 * process's own environment, so the scene graph variables are cleared around each row.
 */
#include "testMain.h"
#include "window/rendererChoice.h"

namespace {

// A variable that a row of userSettingFromTheEnvironment sets has to be listed here too, or its
// value would stay set for the rows after it.
const char* const SceneGraphVariables[] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"};

} // namespace

class TestRendererChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each data row. Without it, a backend set on the developer's machine
    // would be found by userSetting() and fail the "none" row.
    void init()
    {
        for (const char* name : SceneGraphVariables)
            qunsetenv(name);
    }

    void cleanup() { init(); }

    // Matching has to ignore case and look inside wrappers: zink over llvmpipe is software, while
    // virgl over a GeForce is not. "LLVM" alone proves nothing, as the Radeon row has it too. An
    // empty string counts as not software.
    void softwareRasterizers_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        const QList<std::pair<const char*, bool>> rows = {
            {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
            {"LLVMPIPE (LLVM 11.0.1, 128 bits)", true},
            {"softpipe", true},
            {"Software Rasterizer", true},
            {"Mesa X11 swrast", true},
            {"SWR (LLVM 12.0.0, 256 bits)", true},
            {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
            {"GDI Generic", true},
            {"D3D12 (Microsoft Basic Render Driver)", true},
            {"Apple Software Renderer", true},
            {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
            // Real GPUs, LLVM-compiled shaders and virtual GPUs backed by the host's.
            {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
            {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
            {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
            {"virgl (NVIDIA GeForce GTX 1080/PCIe/SSE2)", false},
            {"SVGA3D; build: RELEASE;  LLVM;", false},
            {"Apple M1", false},
            {"", false},
        };
        // The renderer string doubles as the row's name, so a failure shows which one was
        // misjudged.
        for (const auto& [renderer, software] : rows)
            QTest::newRow(renderer) << QString::fromUtf8(renderer) << software;
    }

    void softwareRasterizers()
    {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(RendererChoice::isSoftwareRasterizer(renderer), software);
    }

    // The rows fix the precedence: a user's setting wins over everything, then a missing GPU
    // device means software, and only then does the renderer decide. With no setting, a GPU device
    // and an empty renderer, the default stays.
    void rule_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("gpuDevice");
        QTest::addColumn<bool>("software");
        QTest::addColumn<QString>("reason");
        const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
        const QString gpu = QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
        QTest::newRow("software rasteriser") << QString() << llvmpipe << true << true
                                             << QStringLiteral("software scene graph, OpenGL is a software "
                                                               "rasteriser: llvmpipe (LLVM 15.0.6, 256 bits)");
        QTest::newRow("GPU") << QString() << gpu << true << false
                             << QStringLiteral("default, OpenGL renderer: Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
        QTest::newRow("no answer") << QString() << QString() << true << false
                                   << QStringLiteral("default, OpenGL renderer unknown");
        QTest::newRow("no GPU device, nothing probed")
            << QString() << QString() << false << true
            << QStringLiteral("software scene graph, no GPU device: OpenGL would draw on the CPU");
        QTest::newRow("user forces OpenGL on a software rasteriser")
            << QStringLiteral("QSG_RHI_BACKEND=opengl") << llvmpipe << true << false
            << QStringLiteral("as set by QSG_RHI_BACKEND=opengl");
        QTest::newRow("user forces OpenGL without a GPU device")
            << QStringLiteral("QSG_RHI_BACKEND=opengl") << QString() << false << false
            << QStringLiteral("as set by QSG_RHI_BACKEND=opengl");
        // The expected flag is false although the user asked for software: it tells whether the
        // app itself has to switch.
        QTest::newRow("user's backend, nothing probed")
            << QStringLiteral("QT_QUICK_BACKEND=software") << QString() << true << false
            << QStringLiteral("as set by QT_QUICK_BACKEND=software");
    }

    // A user's setting is left to Qt, which applies it itself.
    void rule()
    {
        QFETCH(QString, setting);
        QFETCH(QString, renderer);
        QFETCH(bool, gpuDevice);
        QFETCH(bool, software);
        QFETCH(QString, reason);
        const RendererChoice::Choice choice = RendererChoice::choose(setting, renderer, gpuDevice);
        QCOMPARE(choice.software, software);
        // The reason is compared word for word, with the setting or renderer quoted in it, so
        // rewording it means changing the rows.
        QCOMPARE(choice.reason, reason);
    }

    // A remembered renderer holds while none of this changes.
    void rememberedRendererDependsOnTheOpenGLSetUp_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("matters");
        QTest::newRow("display") << QByteArray("DISPLAY") << true;
        QTest::newRow("Wayland display") << QByteArray("WAYLAND_DISPLAY") << true;
        QTest::newRow("Mesa forced to software") << QByteArray("LIBGL_ALWAYS_SOFTWARE") << true;
        QTest::newRow("GLX vendor") << QByteArray("__GLX_VENDOR_LIBRARY_NAME") << true;
        QTest::newRow("library path") << QByteArray("LD_LIBRARY_PATH") << true;
        // Guards the other direction: dependencies that took in the whole environment would change
        // with this variable too.
        QTest::newRow("unrelated") << QByteArray("NUVREL_UNRELATED") << false;
    }

    void rememberedRendererDependsOnTheOpenGLSetUp()
    {
        QFETCH(QByteArray, variable);
        QFETCH(bool, matters);
        const QByteArray kept = qgetenv(variable.constData());
        const QString before = RendererChoice::Probe::dependencies();
        // Two calls with nothing changed must agree, or the difference checked below would prove
        // nothing.
        QCOMPARE(RendererChoice::Probe::dependencies(), before);
        // Appending gives a new value whether or not the variable was set: ":0" becomes
        // ":0-other", and an unset one becomes "-other".
        qputenv(variable.constData(), kept + "-other");
        const QString after = RendererChoice::Probe::dependencies();
        // Written before the comparison, because a failing QCOMPARE returns at once and would
        // leave the "-other" value to later rows.
        qputenv(variable.constData(), kept);
        QCOMPARE(after != before, matters);
    }

    void userSettingFromTheEnvironment_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("setting");
        QTest::newRow("none") << QStringList() << QString();
        // An empty value counts as no setting.
        QTest::newRow("set but empty") << QStringList{QStringLiteral("QT_QUICK_BACKEND=")} << QString();
        QTest::newRow("Qt Quick backend") << QStringList{QStringLiteral("QT_QUICK_BACKEND=software")}
                                          << QStringLiteral("QT_QUICK_BACKEND=software");
        QTest::newRow("older name") << QStringList{QStringLiteral("QMLSCENE_DEVICE=softwarecontext")}
                                    << QStringLiteral("QMLSCENE_DEVICE=softwarecontext");
        QTest::newRow("graphics API") << QStringList{QStringLiteral("QSG_RHI_BACKEND=opengl")}
                                      << QStringLiteral("QSG_RHI_BACKEND=opengl");
        // The backend is listed second and still wins, so the order in which the variables are set
        // does not matter.
        QTest::newRow("backend before graphics API")
            << QStringList{QStringLiteral("QSG_RHI_BACKEND=vulkan"), QStringLiteral("QT_QUICK_BACKEND=software")}
            << QStringLiteral("QT_QUICK_BACKEND=software");
    }

    void userSettingFromTheEnvironment()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, setting);
        for (const QString& entry : environment) {
            // Splits at the first equals sign: in "QT_QUICK_BACKEND=software" it is at 16, so the
            // name is the first 16 characters and the value starts at 17. With nothing after the
            // sign, the value is empty.
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            qputenv(entry.left(equals).toLatin1().constData(), entry.mid(equals + 1).toUtf8());
        }
        QCOMPARE(RendererChoice::userSetting(), setting);
        // Nothing to find out when the user chose: no child is started.
        if (!setting.isEmpty())
            QVERIFY(!RendererChoice::Probe::start(0, nullptr));
    }
};

NUVREL_TEST_MAIN(TestRendererChoice)
#include "tst_rendererChoice.moc"
