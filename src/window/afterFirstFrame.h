#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QQuickWindow;
class QTimer;

// Start-up work the window's first frame does not need (the fonts, the
// stored subscriptions, the tray), run once that frame is out. The window
// builds its frame and layers only afterwards, as they need the fonts; one
// that needs a layer sooner has the work run at once.
class AfterFirstFrame : public QObject
{
    Q_OBJECT

public:
    // The initial properties of a window whose start leaves work for
    // later: it holds its frame and layers until the work has run.
    static QVariantMap windowProperties();

    // The window must have been made with windowProperties(). Should no
    // frame come (a window never exposed), the work runs after a second.
    AfterFirstFrame(QQuickWindow& window, std::function<void()> work, QObject* parent = nullptr);
    ~AfterFirstFrame() override;

    bool done() const { return !m_work; }

public Q_SLOTS:
    // Runs the work now unless it has run; then the window goes on building.
    void finish();

private:
    QPointer<QQuickWindow> m_window;
    std::function<void()> m_work;
    QTimer* m_fallback = nullptr;
};
