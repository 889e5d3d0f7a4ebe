#include "devPanel.h"
#include "session/heldChanges.h"
#include "session/session.h"
#include "testMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString ListPath = QStringLiteral("/v1/held/list");
const QString MakePath = QStringLiteral("/v1/held/make");
using Kind = UnsettledChanges::Kind;
using End = HeldChanges::End;
using Press = HeldChanges::Press;

// A handler of the plainest kind: a change makes an id, and shows as an id
// the list did not hold before it.
class Recorder : public HeldChanges::Handler
{
public:
    QString base;
    std::vector<HeldChanges::Ending> endings;
    // Its user is not looking where the change is offered.
    bool away = false;

    PanelCall::Call readOf(Kind, const QJsonObject&) const override { return PanelCall::Call{QUrl(base + ListPath)}; }

    QJsonObject noteOf(Kind, const QJsonObject&, const PanelCall::Answer& read) const override
    {
        return QJsonObject{{QStringLiteral("ids"), idsOf(read)}};
    }

    HeldChanges::Reading judge(const UnsettledChanges::Change& record, const PanelCall::Answer& read) const override
    {
        if (read.outcome != ChangeOutcome::Done)
            return {};
        QSet<int> before;
        for (const QJsonValue& id : record.noted.value(QLatin1String("ids")).toArray())
            before.insert(id.toInt());
        for (const QJsonValue& id : idsOf(read)) {
            if (!before.contains(id.toInt()))
                return {HeldChanges::Finding::Made, QJsonObject{{QStringLiteral("id"), id}}};
        }
        return {HeldChanges::Finding::Absent, {}};
    }

    void ended(const HeldChanges::Ending& ending) override { endings.push_back(ending); }
    bool tellsLater(const HeldChanges::Ending&) const override { return away; }

    static QJsonArray idsOf(const PanelCall::Answer& read)
    {
        return read.envelope.value(QLatin1String("data")).toObject().value(QLatin1String("ids")).toArray();
    }
};

QList<int> pressIds(const HeldChanges::Ending& ending)
{
    QList<int> ids;
    for (const Press& press : ending.presses)
        ids.append(press.id);
    return ids;
}

} // namespace

Q_DECLARE_METATYPE(HeldChanges::End)

// The one owner of a held change's life, on a handler of its own against the
// stand-in: what each way a change ends tells, who is told of a read, when
// it reads by itself, and that what cannot be kept is not sent.
class TestHeldChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevPanel> m_panel;
    std::unique_ptr<QTemporaryDir> m_records;
    Recorder m_recorder;
    QJsonArray m_made;
    qint64 m_now = 0;

    static UnsettledChanges* records() { return UnsettledChanges::instance(); }

    std::unique_ptr<HeldChanges> holder(int readsAtOnce = 0)
    {
        return std::make_unique<HeldChanges>(QList<Kind>{Kind::Order}, m_recorder, nullptr, readsAtOnce);
    }

    HeldChanges::Change change(int press = 1, const QJsonObject& asked = {{QStringLiteral("plan"), 3}},
                               const QJsonObject& match = {}) const
    {
        PanelCall::Call call{QUrl(m_panel->baseUrl() + MakePath), "POST", "{}"};
        call.timeoutMs = 30'000;
        return HeldChanges::Change{Kind::Order, asked, match, call, true, Press{press}};
    }

    // A change of an earlier run, given up on when it ended.
    QString heldFromBefore(const QJsonObject& asked = {})
    {
        const QString id = records()->begin(Kind::Order, asked, QJsonObject{{QStringLiteral("ids"), m_made}}, 30'000);
        records()->abandon(id);
        return id;
    }

    int reads() const { return int(m_panel->requestsTo(ListPath).size()); }

    bool endsAfter(qsizetype count) const
    {
        return QTest::qWaitFor([&] { return qsizetype(m_recorder.endings.size()) >= count; }, scaledMs(10000));
    }

private Q_SLOTS:
    void init()
    {
        m_records = std::make_unique<QTemporaryDir>();
        records()->setFolder(m_records->path());
        m_now = QDateTime::currentMSecsSinceEpoch();
        records()->setClock([this] { return m_now; });
        m_panel = std::make_unique<DevPanel>();
        QVERIFY(m_panel->listenForEnvironment());
        m_made = {};
        m_panel->route("GET", ListPath, [this](const DevRequest&) {
            return DevResponse::success(QJsonObject{{QStringLiteral("ids"), m_made}});
        });
        m_panel->route("POST", MakePath, [this](const DevRequest&) {
            m_made.append(int(m_made.size()) + 100);
            return DevResponse::success();
        });
        m_recorder = Recorder();
        m_recorder.base = m_panel->baseUrl();
        Session::instance()->begin(QStringLiteral("token"), QStringLiteral("held@example.com"));
    }

    void cleanup()
    {
        Session::instance()->end();
        records()->setClock({});
        m_panel.reset();
        m_records.reset();
    }

    // Each way a change ends is told once, to the press that sent it, and
    // leaves the record only while its outcome is not known.
    void eachEndIsToldOnce_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<End>("end");
        QTest::addColumn<int>("made");
        QTest::addColumn<bool>("held");
        QTest::newRow("answered") << "answered" << End::Done << 1 << false;
        QTest::newRow("refused") << "refused" << End::Refused << 0 << false;
        QTest::newRow("note fails") << "note fails" << End::NoteFailed << 0 << false;
        QTest::newRow("dropped after acting") << "dropped after acting" << End::Found << 1 << false;
        // Not found, but the panel may still act on it: held.
        QTest::newRow("dropped before acting") << "dropped before acting" << End::StillUnknown << 0 << true;
    }

    void eachEndIsToldOnce()
    {
        QFETCH(QString, answer);
        QFETCH(End, end);
        QFETCH(int, made);
        QFETCH(bool, held);
        DevResponse drop;
        drop.dropConnection = true;
        if (answer == "refused")
            m_panel->injectFault(MakePath, DevResponse::envelope(QStringLiteral("Sold out")), 1);
        else if (answer == "note fails")
            m_panel->injectFault(ListPath, DevResponse::text("<html>busy</html>", 503, "text/html"), 1);
        else if (answer == "dropped after acting")
            m_panel->dropAfterActing(MakePath, 1);
        else if (answer == "dropped before acting")
            m_panel->injectFault(MakePath, drop, 1);
        const auto owner = holder();

        QVERIFY(owner->send(change(7)));
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::Preparing);
        QVERIFY(owner->busy());
        // Another of the same kind waits for it.
        QVERIFY(!owner->send(change(8)));
        QVERIFY(endsAfter(1));
        QTRY_VERIFY(!owner->busy());

        QCOMPARE(m_recorder.endings.size(), std::size_t(1));
        const HeldChanges::Ending& ending = m_recorder.endings.front();
        QCOMPARE(ending.end, end);
        QCOMPARE(pressIds(ending), QList<int>{7});
        QCOMPARE(ending.record.asked.value("plan").toInt(), 3);
        QCOMPARE(ending.afterLoss, end == End::Found || end == End::StillUnknown);
        if (end == End::Found)
            QCOMPARE(ending.found.value("id").toInt(), 100);
        QCOMPARE(int(m_made.size()), made);
        QCOMPARE(m_panel->requestsTo(MakePath).size(), answer == "note fails" ? 0 : 1);
        QCOMPARE(owner->status(Kind::Order).stage, held ? HeldChanges::Stage::Held : HeldChanges::Stage::None);
        QCOMPARE(owner->records().size(), std::size_t(held ? 1 : 0));
    }

    // Two presses while the window's own read is out wait on that read:
    // one read, and each press is told with what it asked.
    void pressesDuringTheWindowsOwnReadAreEachTold()
    {
        const QString id = heldFromBefore();
        m_panel->holdAnswers(ListPath, 1);
        const auto owner = holder();
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::Reading);

        QVERIFY(owner->check(id, Press{1}));
        QVERIFY(owner->check(id, Press{2, 5}));
        m_panel->releaseHeldAnswers();
        QVERIFY(endsAfter(1));

        QCOMPARE(reads(), 1);
        QCOMPARE(m_recorder.endings.size(), std::size_t(1));
        const HeldChanges::Ending& ending = m_recorder.endings.front();
        QCOMPARE(ending.end, End::StillUnknown);
        QCOMPARE(pressIds(ending), (QList<int>{1, 2}));
        QCOMPARE(ending.presses.at(1).intent, 5);
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::Held);
        // Nothing of these kinds, or nobody signed in: no read.
        QVERIFY(!owner->check(QStringLiteral("no-such-record")));
        Session::instance()->end();
        QVERIFY(!owner->check(id));
    }

    // A read that began before the panel could no longer act on the change
    // is followed by another once that time has come: that one settles it.
    void readsAgainWhenItsTimeCameDuringTheRead()
    {
        const QString id = heldFromBefore();
        m_panel->holdAnswers(ListPath, 1);
        const auto owner = holder();
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        m_now = records()->change(id)->settlesFrom();
        m_panel->releaseHeldAnswers();
        QVERIFY(endsAfter(1));
        QCOMPARE(reads(), 2);
        QCOMPARE(m_recorder.endings.size(), std::size_t(1));
        QCOMPARE(m_recorder.endings.front().end, End::NotMade);
        QVERIFY(owner->records().empty());
    }

    // Asked so, the holder reads one record at a time, oldest first; a
    // press on one waiting its turn is told when its read is done.
    void oneReadAtATime()
    {
        const QJsonObject second{{QStringLiteral("n"), 2}};
        const QString older = heldFromBefore({{QStringLiteral("n"), 1}});
        const QString newer = heldFromBefore(second);
        m_panel->holdAnswers(ListPath);
        const auto owner = holder(1);
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        QCOMPARE(owner->status(Kind::Order).record->id, older);
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::Reading);
        QVERIFY(owner->check(newer, Press{4}));
        QCOMPARE(owner->status(Kind::Order, second).stage, HeldChanges::Stage::Held);
        QVERIFY(m_panel->releaseFirstHeldAnswer());
        QVERIFY(endsAfter(1));
        QCOMPARE(m_recorder.endings.front().record.id, older);
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        m_panel->releaseHeldAnswers();
        QVERIFY(endsAfter(2));
        QCOMPARE(m_recorder.endings.back().record.id, newer);
        QCOMPARE(pressIds(m_recorder.endings.back()), QList<int>{4});
        QCOMPARE(reads(), 2);
    }

    // Nobody presses and nobody calls reconsider(): the records' own timer
    // fires when the panel can no longer act on the change, on a clock that
    // runs as the system's does from where the test moved it.
    void readsByItselfWhenTheTimeComes()
    {
        qint64 offset = 0;
        const auto moveClock = [&](qint64 by) {
            offset += by;
            records()->setClock([offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
        };
        moveClock(0);
        const QString id = heldFromBefore();
        const auto owner = holder();
        QVERIFY(endsAfter(1));
        QCOMPARE(m_recorder.endings.front().end, End::StillUnknown);
        // A moment before its time.
        const qint64 settlesFrom = records()->change(id)->settlesFrom();
        moveClock(settlesFrom - records()->now() - 150);
        QVERIFY(endsAfter(2));
        QCOMPARE(m_recorder.endings.back().end, End::NotMade);
        QCOMPARE(reads(), 2);
        QVERIFY(owner->records().empty());
    }

    // A record read before is read the moment it falls due, so no page
    // sees it due and idle.
    void readsTheMomentItFallsDue()
    {
        const QString id = heldFromBefore();
        const auto owner = holder();
        QVERIFY(endsAfter(1));
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::Held);
        m_now = records()->change(id)->settlesFrom();
        records()->setClock([this] { return m_now; });
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::Reading);
        QVERIFY(endsAfter(2));
        QCOMPARE(m_recorder.endings.back().end, End::NotMade);
        QCOMPARE(reads(), 2);
    }

    // A change not made whose user is to be told later stays, with what was
    // typed, no longer held: never read again, nothing like it waits on it,
    // and it goes once let go.
    void aChangeNotMadeWaitsToBeTold()
    {
        m_recorder.away = true;
        auto owner = holder();
        HeldChanges::Change held = change();
        held.typed = QJsonObject{{QStringLiteral("content"), QStringLiteral("typed")}};
        DevResponse drop;
        drop.dropConnection = true;
        m_panel->injectFault(MakePath, drop, 1);
        QVERIFY(owner->send(held));
        QVERIFY(endsAfter(1));
        QCOMPARE(m_recorder.endings.back().end, End::StillUnknown);
        const QString id = m_recorder.endings.back().record.id;
        m_now = records()->change(id)->settlesFrom();
        records()->reconsider();
        QVERIFY(endsAfter(2));
        QCOMPARE(m_recorder.endings.back().end, End::NotMade);
        QVERIFY(owner->records().empty());
        QCOMPARE(owner->notMade().size(), std::size_t(1));
        QCOMPARE(owner->notMade().front().typed, held.typed);
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::None);
        QVERIFY(!owner->check(id));

        // A start finds it as it was left: not read again.
        owner.reset();
        records()->setFolder(m_records->path());
        owner = holder();
        QCoreApplication::processEvents();
        QVERIFY(!owner->busy());
        QCOMPARE(owner->notMade().size(), std::size_t(1));
        QVERIFY(owner->send(change(2)));
        QVERIFY(endsAfter(3));
        QCOMPARE(m_recorder.endings.back().end, End::Done);
        owner->forget(id);
        QVERIFY(owner->notMade().empty());
        QVERIFY(records()->changes().empty());
    }

    // What cannot be kept is not sent, and the press is told why: a file
    // where the records' folder should be, or a session restored with a
    // token but no account to keep records for.
    void whatCannotBeKeptIsNotSent_data()
    {
        QTest::addColumn<bool>("withoutAccount");
        QTest::newRow("a file where the folder should be") << false;
        QTest::newRow("a session without an account") << true;
    }

    void whatCannotBeKeptIsNotSent()
    {
        QFETCH(bool, withoutAccount);
        if (withoutAccount) {
            Session::instance()->begin(QStringLiteral("token"), QString());
        } else {
            const QString blocked = QDir(m_records->path()).filePath(QStringLiteral("file"));
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            records()->setFolder(QDir(blocked).filePath(QStringLiteral("unsettled")));
        }
        const auto owner = holder();
        QVERIFY(owner->send(change(3)));
        QVERIFY(endsAfter(1));
        const HeldChanges::Ending& ending = m_recorder.endings.front();
        QCOMPARE(ending.end, End::NotKept);
        QCOMPARE(ending.failure, Failure(withoutAccount ? Failure::Code::SessionWithoutAccount
                                                        : Failure::Code::ChangeNotKept));
        QCOMPARE(pressIds(ending), QList<int>{3});
        QVERIFY(m_panel->requestsTo(MakePath).isEmpty());
        QVERIFY(!owner->busy());
    }

    // A sign-out while the read of a held change is out drops that read;
    // the next sign-in of the account reads again, and that read ends.
    void aReadCutShortByASignOutGoesOutAgain()
    {
        const QString id = heldFromBefore();
        m_panel->holdAnswers(ListPath, 1);
        const auto owner = holder();
        QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
        Session::instance()->end();
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::None);
        Session::instance()->begin(QStringLiteral("token"), QStringLiteral("held@example.com"));
        QVERIFY(endsAfter(1));
        QCOMPARE(m_recorder.endings.front().record.id, id);
        QCOMPARE(m_recorder.endings.front().end, End::StillUnknown);
        QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::Held);
        QCOMPARE(reads(), 2);
        QVERIFY(!owner->busy());
    }

    // The holder itself sends no change like one under way or held: of the
    // same kind, with the fields that name the action alike (no fields: any
    // of the kind). One of another plan goes out.
    void noChangeLikeOneUnderWayOrHeld_data()
    {
        QTest::addColumn<bool>("underWay");
        QTest::addColumn<QJsonObject>("match");
        QTest::addColumn<bool>("sent");
        const QJsonObject samePlan{{QStringLiteral("plan"), 3}};
        const QJsonObject otherPlan{{QStringLiteral("plan"), 4}};
        for (const bool underWay : {false, true}) {
            const char* stage = underWay ? "under way" : "held";
            QTest::addRow("%s, same plan", stage) << underWay << samePlan << false;
            QTest::addRow("%s, any of the kind", stage) << underWay << QJsonObject() << false;
            QTest::addRow("%s, another plan", stage) << underWay << otherPlan << true;
        }
    }

    void noChangeLikeOneUnderWayOrHeld()
    {
        QFETCH(bool, underWay);
        QFETCH(QJsonObject, match);
        QFETCH(bool, sent);
        const QJsonObject first{{QStringLiteral("plan"), 3}, {QStringLiteral("coupon"), QStringLiteral("A")}};
        const auto owner = holder();
        if (underWay) {
            // Still noting what the panel holds: no record of it yet.
            m_panel->holdAnswers(ListPath, 1);
            QVERIFY(owner->send(change(1, first)));
            QTRY_COMPARE(m_panel->heldAnswerCount(), 1);
            QCOMPARE(owner->status(Kind::Order).stage, HeldChanges::Stage::Preparing);
        } else {
            heldFromBefore(first);
            QVERIFY(endsAfter(1));
            QVERIFY(!owner->busy());
        }
        const qsizetype told = qsizetype(m_recorder.endings.size());
        QJsonObject second = match;
        second.insert(QStringLiteral("coupon"), QStringLiteral("B"));
        QCOMPARE(owner->send(change(2, second, match)), sent);
        if (sent) {
            QVERIFY(endsAfter(told + 1));
            QCOMPARE(m_recorder.endings.back().end, End::Done);
            QCOMPARE(pressIds(m_recorder.endings.back()), QList<int>{2});
        }
        m_panel->releaseHeldAnswers();
        QTRY_VERIFY(!owner->busy());
        QCOMPARE(int(m_panel->requestsTo(MakePath).size()), int(underWay) + int(sent));
    }
};

NUVREL_TEST_MAIN(TestHeldChanges)
#include "tst_heldChanges.moc"
