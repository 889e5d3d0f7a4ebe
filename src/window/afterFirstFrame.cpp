#include "afterFirstFrame.h"

#include <QDebug>
#include <QQuickWindow>
#include <QTimer>

namespace {

// The window's property that holds its frame and layers, and its signal
// asking for the work at once.
constexpr char PendingProperty[] = "startupWorkPending";
constexpr char NeededSignal[] = "startupWorkNeeded()";
constexpr int FallbackMs = 1000;

} // namespace

QVariantMap AfterFirstFrame::windowProperties()
{
    return {{QLatin1String(PendingProperty), true}};
}

AfterFirstFrame::AfterFirstFrame(QQuickWindow& window, std::function<void()> work, QObject* parent)
    : QObject(parent), m_window(&window), m_work(std::move(work)), m_fallback(new QTimer(this))
{
    // Queued: a threaded render loop signals from its render thread.
    connect(&window, &QQuickWindow::frameSwapped, this, &AfterFirstFrame::finish,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    const QMetaObject* meta = window.metaObject();
    const int needed = meta->indexOfSignal(NeededSignal);
    if (needed >= 0)
        connect(&window, meta->method(needed), this, metaObject()->method(metaObject()->indexOfSlot("finish()")));
    m_fallback->setSingleShot(true);
    connect(m_fallback, &QTimer::timeout, this, &AfterFirstFrame::finish);
    m_fallback->start(FallbackMs);
}

AfterFirstFrame::~AfterFirstFrame() = default;

void AfterFirstFrame::finish()
{
    if (!m_work)
        return;
    m_fallback->stop();
    const std::function<void()> work = std::exchange(m_work, {});
    work();
    if (m_window)
        m_window->setProperty(PendingProperty, false);
}
