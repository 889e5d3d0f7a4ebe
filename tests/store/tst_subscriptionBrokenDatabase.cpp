/*
 * Writes plain text where the program expects its SQLite file, lets the database fail to open, and
 * then uses the subscription store as usual. Loading and storing must both leave the store empty
 * and silent, and the file must keep its bytes. The file has to be written before the first
 * attempt to open it.
 */
#include "engine/subscription.h"
#include "shell/databaseHandler.h"
#include "signalRecorder.h"
#include "storeKit.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

// The store over a database file that is not a database: the program runs
// on with no stored subscriptions, and the file is left as it was.
class TestSubscriptionBrokenDatabase : public QObject
{
    Q_OBJECT

    QString m_path;
    QByteArray m_garbage;

private Q_SLOTS:
    void initTestCase()
    {
        const QDir dataDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QVERIFY(dataDir.mkpath(QStringLiteral("db")));
        m_path = dataDir.filePath(QStringLiteral("db/app.db"));
        // 1024 times 15 bytes: 15360 bytes with no SQLite header.
        for (int i = 0; i < 1024; ++i)
            m_garbage += "not a database ";
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_garbage);
        file.close();
        QVERIFY(!DatabaseHandler::getInstance()->initializeDatabase());
    }

    void storeStaysEmptyAndFileUntouched()
    {
        SubscriptionHandler* store = SubscriptionHandler::getInstance();
        SignalRecorder recorder(store);
        store->loadFromDatabase();
        QVERIFY(recorder.names().isEmpty());
        QVERIFY(store->subscriptionNames().isEmpty());

        // A well-formed body with a usable link, so the refusal comes from the database and not
        // from the content.
        const QByteArray body = QByteArray("hy2://secret@203.0.113.7:443#three").toBase64();
        QVERIFY(!StoreKit::storeBody(QUrl(QStringLiteral("https://panel.example/api/subscribe?token=t")), body));
        QVERIFY(recorder.names().isEmpty());
        QVERIFY(store->getSubscriptions().isEmpty());

        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_garbage);
    }
};

NUVREL_TEST_MAIN(TestSubscriptionBrokenDatabase)
#include "tst_subscriptionBrokenDatabase.moc"
