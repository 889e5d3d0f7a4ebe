#pragma once

#include "network/failure.h"

#include <QObject>
#include <QString>

// Stands in for the version gate where a window test needs to set its state
// by hand. The fields are published under the gate's property names; call
// notify() after changing them.
class FakeVersionChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isChecking MEMBER isChecking NOTIFY changed)
    Q_PROPERTY(bool checked MEMBER checked NOTIFY changed)
    Q_PROPERTY(bool updateRequired MEMBER updateRequired NOTIFY changed)
    Q_PROPERTY(bool canUseApp MEMBER canUseApp NOTIFY changed)
    Q_PROPERTY(QString currentVersion MEMBER currentVersion CONSTANT)
    Q_PROPERTY(QString minimumVersion MEMBER minimumVersion NOTIFY changed)
    Q_PROPERTY(QString updateUrl MEMBER updateUrl NOTIFY changed)
    Q_PROPERTY(Failure failure MEMBER failure NOTIFY changed)

public:
    // A check that passed, or one that found this build too old.
    static FakeVersionChecker* passed(QObject* parent = nullptr)
    {
        auto* checker = new FakeVersionChecker(parent);
        checker->canUseApp = true;
        return checker;
    }
    static FakeVersionChecker* tooOld(const QString& updateUrl, QObject* parent = nullptr)
    {
        auto* checker = new FakeVersionChecker(parent);
        checker->updateRequired = true;
        checker->minimumVersion = QStringLiteral("2.0.0");
        checker->updateUrl = updateUrl;
        return checker;
    }

    bool isChecking = false;
    bool checked = true;
    bool updateRequired = false;
    bool canUseApp = false;
    QString currentVersion = QStringLiteral("1.0.0");
    QString minimumVersion;
    QString updateUrl;
    Failure failure;

    int checks = 0;
    int exits = 0;

    Q_INVOKABLE void notify() { Q_EMIT changed(); }

    Q_INVOKABLE void checkMinimumSupportedVersion() { ++checks; }
    Q_INVOKABLE void exitApplication() { ++exits; }

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
};
