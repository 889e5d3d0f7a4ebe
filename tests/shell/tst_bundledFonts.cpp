#include "testMain.h"
#include "window/windowContext.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QResource>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>

// Counts the heap blocks of at least a watched size: the program's own
// malloc and realloc stand in front of the C library's for every library
// (under AddressSanitizer, which owns malloc, its allocation hook does).
namespace {
std::atomic<size_t> watchedSize{0};
std::atomic<int> largeBlocks{0};

void countIfLarge(size_t size)
{
    const size_t watched = watchedSize.load(std::memory_order_relaxed);
    if (watched && size >= watched)
        largeBlocks.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#ifdef __SANITIZE_ADDRESS__
extern "C" void __sanitizer_malloc_hook(const volatile void*, size_t size)
{
    countIfLarge(size);
}
#else
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

extern "C" void* malloc(size_t size)
{
    countIfLarge(size);
    return __libc_malloc(size);
}

extern "C" void* realloc(void* block, size_t size)
{
    countIfLarge(size);
    return __libc_realloc(block, size);
}
#endif

// The test carries one font three ways: as the program carries its own
// (":/plain", uncompressed), compressed (":/packed"), and as files on disk;
// each folder also holds a file that is no font.
namespace {

const QString Font = QStringLiteral("Inter-Regular.otf");
const QString NotAFont = QStringLiteral("broken.ttf");

// Registers the folder and lays out text in the family once, which loads
// the font's face; returns how many heap blocks as large as the font were
// taken meanwhile.
int registerAndUse(const QString& folder)
{
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Main] Failed to register bundled font ") + NotAFont));
    largeBlocks = 0;
    watchedSize = size_t(QFile(folder + QLatin1Char('/') + Font).size());
    WindowContext::registerFonts(folder);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(14);
    QFontMetrics(font).horizontalAdvance(QStringLiteral("Nuvrel"));
    watchedSize = 0;
    return largeBlocks;
}

} // namespace

class TestBundledFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::copy(QStringLiteral(":/plain/") + Font, m_disk.filePath(Font)));
        QVERIFY(QFile::copy(QStringLiteral(":/plain/") + NotAFont, m_disk.filePath(NotAFont)));
        QCOMPARE(QResource(QStringLiteral(":/plain/") + Font).compressionAlgorithm(), QResource::NoCompression);
        QVERIFY(QResource(QStringLiteral(":/packed/") + Font).compressionAlgorithm() != QResource::NoCompression);
    }

    // Uncompressed resource fonts are read where they lie; compressed ones
    // are copied to the heap (when added, and again per thread that draws).
    void uncompressedResourceFontsAreNotCopied()
    {
        QCOMPARE(registerAndUse(QStringLiteral(":/plain")), 0);
        cleanup();
        QVERIFY(registerAndUse(QStringLiteral(":/packed")) > 0);
    }

    void cleanup()
    {
        QFontDatabase::removeAllApplicationFonts();
        QApplication::setFont(QFont());
    }

    void registersTheFolderAndMakesItTheApplicationFont_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("resources, uncompressed") << QStringLiteral(":/plain");
        QTest::newRow("resources, compressed") << QStringLiteral(":/packed");
        QTest::newRow("files on disk") << m_disk.path();
    }
    void registersTheFolderAndMakesItTheApplicationFont()
    {
        QFETCH(QString, folder);
        QVERIFY(!QFontDatabase::families().contains(QStringLiteral("Inter")));
        registerAndUse(folder);
        QCOMPARE(QApplication::font().families(), QStringList{QStringLiteral("Inter")});
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Inter"));
    }

    void missingFolderKeepsTheDefaultFont()
    {
        const QFont before = QApplication::font();
        WindowContext::registerFonts(QStringLiteral(":/no-such-folder"));
        QCOMPARE(QApplication::font(), before);
    }

private:
    QTemporaryDir m_disk;
};

NUVREL_TEST_MAIN(TestBundledFonts)
#include "tst_bundledFonts.moc"
