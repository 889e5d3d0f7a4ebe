#include "panelHandle.h"

#include "devPanel.h"
#include "hostileImages.h"
#include "session/unsettledChanges.h"
#include "testUtils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>

PanelHandle::PanelHandle(QObject* parent) : QObject(parent), m_panel(std::make_unique<DevPanel>())
{
}

// Deleting through the unique_ptr needs the complete DevPanel, which is known in this file.
PanelHandle::~PanelHandle() = default;

bool PanelHandle::start()
{
    if (!m_panel->listenForEnvironment())
        return false;
    m_port = m_panel->port();
    // Held records in a folder of the harness's from the start, as after
    // reset(): a test can read what the window keeps.
    m_records = std::make_unique<QTemporaryDir>();
    UnsettledChanges::instance()->setFolder(m_records->path());
    return true;
}

QString PanelHandle::baseUrl() const
{
    return m_panel->baseUrl();
}

QString PanelHandle::demoEmail() const
{
    return QString::fromLatin1(DevPanel::DemoEmail);
}

QString PanelHandle::demoPassword() const
{
    return QString::fromLatin1(DevPanel::DemoPassword);
}

// The old stand-in answers what it was asked before the port changes hands,
// as a server going away would, and hands on what comes later on a
// connection the client keeps: a request cut halfway, or a connection closed
// under one just sent, leaves the client's network layer to report one
// failure twice.
void PanelHandle::reset()
{
    std::erase_if(m_retired, [](const std::unique_ptr<DevPanel>& panel) { return !panel->serving(); });
    if (m_panel) {
        // A connection the client keeps open reaches the stand-in of the day.
        m_panel->retire([this](const DevRequest& request) { return m_panel->answer(request); },
                        [this](std::function<void()> send) { m_panel->holdAnswer(std::move(send)); });
        m_retired.push_back(std::move(m_panel));
    }
    m_panel = std::make_unique<DevPanel>();
    // A failure is only logged, as reset() has no result; the case then runs without a panel
    // listening on its port.
    if (!m_panel->listen(m_port))
        qWarning("panel: cannot listen again on port %d", m_port);
    // Replacing the directory object deletes the old folder with its records, so UnsettledChanges
    // must be pointed at the new one below.
    m_records = std::make_unique<QTemporaryDir>();
    m_heldClockOffset = 0;
    UnsettledChanges::instance()->setClock({});
    UnsettledChanges::instance()->setFolder(m_records->path());
}

void PanelHandle::advanceHeldClock(double milliseconds)
{
    // Advances add up: 1000 and then 500 put the clock 1500 ms ahead of real time. Fractions of a
    // millisecond are dropped.
    m_heldClockOffset += qint64(milliseconds);
    // Copied so that the clock function holds a number and not this handle, which the singleton
    // may outlive.
    const qint64 offset = m_heldClockOffset;
    UnsettledChanges::instance()->setClock([offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
}

QString PanelHandle::heldRecordsPath(const QString& email) const
{
    // Trimming and lower case make spellings of one address share a file, named by 64 hex digits
    // and .json. The name has to equal the one UnsettledChanges forms, or the cases would read and
    // write beside the window's records.
    const QByteArray digest = QCryptographicHash::hash(email.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256);
    return QDir(m_records->path()).filePath(QString::fromLatin1(digest.toHex()) + QStringLiteral(".json"));
}

bool PanelHandle::writeHeldRecords(const QString& email, const QString& text)
{
    // Before start() there is no folder, so one is made here and UnsettledChanges is pointed at
    // it.
    if (!m_records) {
        m_records = std::make_unique<QTemporaryDir>();
        UnsettledChanges::instance()->setFolder(m_records->path());
    }
    QFile file(heldRecordsPath(email));
    // Former content is replaced. Writing an empty text returns 0 and counts as success; only -1
    // is an error.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

QString PanelHandle::readHeldRecords(const QString& email) const
{
    // An empty result can mean no folder, no readable file or an empty file.
    if (!m_records)
        return {};
    QFile file(heldRecordsPath(email));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void PanelHandle::setVersionDocument(const QString& body, int status)
{
    m_panel->setVersionDocument(body.toUtf8(), status);
}

void PanelHandle::injectFault(const QString& path, const QVariantMap& response)
{
    const int times = response.value(QStringLiteral("times"), -1).toInt();
    const int after = response.value(QStringLiteral("after")).toInt();
    // times and after say when a fault applies, not what it looks like, so they are taken out
    // before the keys are counted. With delayMs 300 and times 2 one key is left, and
    // delayAnswers() gets 300 and 2; adding status 500 leaves two keys and makes it an injected
    // response that carries the delay itself.
    QVariantMap shape = response;
    shape.remove(QStringLiteral("times"));
    shape.remove(QStringLiteral("after"));
    if (shape.size() == 1 && shape.contains(QStringLiteral("delayMs")))
        m_panel->delayAnswers(path, shape.value(QStringLiteral("delayMs")).toInt(), times);
    else if (shape.size() == 1 && shape.value(QStringLiteral("held")).toBool())
        m_panel->holdAnswers(path, times);
    else
        m_panel->injectFault(path, responseOf(response), times);
    // Applies to whichever of the three kinds was just set for the path; without after the count
    // is 0.
    m_panel->deferFault(path, after);
}

void PanelHandle::serveCostlyImage(const QString& path)
{
    // Built at the first call and kept for the life of the process, so later cases do not pay for
    // it again.
    static const QByteArray costly = HostileImages::repeatedScansJpeg(5000, 20000);
    m_panel->injectFault(path, DevResponse::text(costly, 200, "image/jpeg"), -1);
}

void PanelHandle::actLater(const QString& path, const QVariantMap& options)
{
    m_panel->actLater(path, options.value(QStringLiteral("times"), -1).toInt(),
                      options.value(QStringLiteral("drop")).toBool());
}

int PanelHandle::actOnWaitingRequests()
{
    return m_panel->actOnWaitingRequests();
}

int PanelHandle::waitingRequestCount() const
{
    return m_panel->waitingRequestCount();
}

// Makes a list look out of date by leaving out its first entry: an answer listing A, B and C goes
// out with B and C. The other fields stay as answered, and an empty list stays empty.
void PanelHandle::lagList(const QString& path, const QVariantMap& options)
{
    const bool held = options.value(QStringLiteral("held")).toBool();
    m_panel->reshapeAnswers(path, [held](const DevResponse& answered) {
        DevResponse lagging = answered;
        QJsonObject envelope = QJsonDocument::fromJson(answered.body).object();
        QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
        QJsonArray list = data.value(QStringLiteral("list")).toArray();
        if (!list.isEmpty())
            list.removeFirst();
        // The JSON objects taken out above are copies, so the shortened list goes back into data,
        // and data into the envelope, before the body is written.
        data.insert(QStringLiteral("list"), list);
        envelope.insert(QStringLiteral("data"), data);
        lagging.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
        lagging.held = held;
        return lagging;
    }, options.value(QStringLiteral("times"), -1).toInt());
    m_panel->deferFault(path, options.value(QStringLiteral("after")).toInt());
}

// A response described by the keys of injectFault.
DevResponse PanelHandle::responseOf(const QVariantMap& response)
{
    DevResponse fault;
    fault.status = response.value(QStringLiteral("status"), 200).toInt();
    const QVariant body = response.value(QStringLiteral("body"));
    // Maps and lists become JSON, while anything else is sent as its text, so a string can carry a
    // body that is not valid JSON. Without a body the answer is empty.
    if (body.typeId() == QMetaType::QVariantMap || body.typeId() == QMetaType::QVariantList)
        fault.body = QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
    else
        fault.body = body.toString().toUtf8();
    // Set only when given, so that DevResponse's own default stays otherwise.
    if (response.contains(QStringLiteral("contentType")))
        fault.contentType = response.value(QStringLiteral("contentType")).toString().toUtf8();
    fault.delayMs = response.value(QStringLiteral("delayMs")).toInt();
    fault.stall = response.value(QStringLiteral("stall")).toBool();
    fault.held = response.value(QStringLiteral("held")).toBool();
    fault.dropConnection = response.value(QStringLiteral("drop")).toBool();
    // A missing key gives -1 and not the 0 that an empty variant would convert to.
    fault.cutAt = response.value(QStringLiteral("cutAt"), -1).toLongLong();
    return fault;
}

void PanelHandle::loseAnswerAfterActing(const QString& path, const QVariantMap& lost)
{
    // The map goes to responseOf() whole, since that ignores times.
    m_panel->loseAnswerAfterActing(path, responseOf(lost), lost.value(QStringLiteral("times"), -1).toInt());
}

void PanelHandle::dropAfterActing(const QString& path, int times)
{
    m_panel->dropAfterActing(path, times);
}

void PanelHandle::clearFaults()
{
    m_panel->clearFaults();
}

void PanelHandle::releaseHeldAnswers()
{
    m_panel->releaseHeldAnswers();
}

bool PanelHandle::releaseFirstHeldAnswer()
{
    return m_panel->releaseFirstHeldAnswer();
}

int PanelHandle::heldAnswerCount() const
{
    return m_panel->heldAnswerCount();
}

int PanelHandle::handledRequests(const QString& path) const
{
    // The leading colons pick the free function of the same name; without them this method would
    // call itself forever. requestsInFlight() needs them for the same reason.
    return ::handledRequests(path);
}

int PanelHandle::requestsInFlight(const QString& path) const
{
    return ::requestsInFlight(path);
}

bool PanelHandle::passAMoment() const
{
    return ::passAMoment(m_panel->baseUrl());
}

QVariantList PanelHandle::requests(const QString& path) const
{
    QVariantList found;
    for (const DevRequest& request : m_panel->requestsTo(path)) {
        // The fields are copied, so the result is a snapshot: requests that arrive later need
        // another call.
        found.append(QVariantMap{
            {QStringLiteral("method"), QString::fromLatin1(request.method)},
            {QStringLiteral("path"), request.path},
            {QStringLiteral("query"), request.query.toString()},
            {QStringLiteral("body"), QString::fromUtf8(request.body)},
            {QStringLiteral("authorization"), QString::fromUtf8(request.header("Authorization"))},
        });
    }
    return found;
}

int PanelHandle::requestCount(const QString& path) const
{
    return int(m_panel->requestsTo(path).size());
}

void PanelHandle::clearRequests()
{
    m_panel->clearRequests();
}

QString PanelHandle::registrationCode(const QString& email) const
{
    // The number selects the kind of code: 1 here, 2 in resetCode().
    return m_panel->verificationCode(email, 1);
}

QString PanelHandle::resetCode(const QString& email) const
{
    return m_panel->verificationCode(email, 2);
}

void PanelHandle::addAccount(const QString& email, const QString& password)
{
    m_panel->addAccount(email, password);
}

void PanelHandle::setTokenLifetime(double seconds)
{
    // QML numbers arrive as doubles, and the cast drops the fraction: 1.9 becomes 1 second.
    m_panel->setTokenLifetime(qint64(seconds));
}

void PanelHandle::setAnnouncements(const QVariantList& announcements)
{
    QJsonArray list;
    for (const QVariant& entry : announcements) {
        const QVariantMap fields = entry.toMap();
        // Builds a complete entry first: without the keys, show is true and pinned and popup are
        // false.
        QJsonObject item = DevPanel::announcement(
            fields.value(QStringLiteral("id")).toInt(), fields.value(QStringLiteral("title")).toString(),
            fields.value(QStringLiteral("content")).toString(), fields.value(QStringLiteral("show"), true).toBool(),
            fields.value(QStringLiteral("pinned")).toBool(), fields.value(QStringLiteral("popup")).toBool());
        // Anything else given (dates, odd values) is sent as given.
        const QJsonObject given = QJsonObject::fromVariantMap(fields);
        // Given keys replace those built above, types included: show given as the text "yes"
        // converts to true at first, but the text itself is what is sent.
        for (auto it = given.begin(); it != given.end(); ++it)
            item.insert(it.key(), it.value());
        list.append(item);
    }
    m_panel->setAnnouncements(list);
}

QVariantMap PanelHandle::addTicket(const QString& email, const QString& title, const QString& description,
                                   int status)
{
    return m_panel->addTicket(email, title, description, status).toVariantMap();
}

bool PanelHandle::addTicketReply(int ticketId, const QString& from, const QString& content)
{
    return m_panel->addTicketFollow(ticketId, from, content);
}

void PanelHandle::setOrderStatus(const QString& orderNo, int status)
{
    m_panel->setOrderStatus(orderNo, status);
}

int PanelHandle::orderCount() const
{
    return int(m_panel->store().orders.size());
}

void PanelHandle::setUnitPrice(int planId, double cents)
{
    // store() is changed in place, so the price holds until the next reset(); a fraction of a cent
    // is dropped.
    m_panel->store().setUnitPrice(planId, qint64(cents));
}
