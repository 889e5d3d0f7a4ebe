#pragma once

#include "network/failure.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// The minimum-version gate. At start the window asks it to fetch the version
// document; the app may be used only when that document was read and names
// a minimum no higher than this build. Anything else keeps the window
// blocked: the gate fails closed.
class VersionChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
    Q_PROPERTY(bool updateRequired READ updateRequired NOTIFY updateRequiredChanged)
    Q_PROPERTY(bool canUseApp READ canUseApp NOTIFY canUseAppChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString minimumVersion READ minimumVersion NOTIFY minimumVersionChanged)
    Q_PROPERTY(QString updateUrl READ updateUrl NOTIFY updateUrlChanged)
    // Why the check failed; none while it has not.
    Q_PROPERTY(Failure failure READ failure NOTIFY failureChanged)

public:
    static VersionChecker* getInstance();

    bool isChecking() const { return m_isChecking; }
    bool checked() const { return m_checked; }
    bool updateRequired() const { return m_updateRequired; }
    bool canUseApp() const { return m_checked && !m_isChecking && !m_updateRequired; }
    QString currentVersion() const;
    QString minimumVersion() const { return m_minimumVersion; }
    // The update page of the last good document: always http or https.
    QString updateUrl() const { return m_updateUrl; }
    Failure failure() const { return m_failure; }

    // One or more non-negative numbers joined by '.', optionally followed by
    // a '+' or '-' suffix that is ignored ("2.1.0-beta" gives 2, 1, 0).
    static bool parseVersion(const QString& text, QList<int>& parts);
    // -1, 0 or 1 as a is below, equal to or above b; missing numbers count
    // as 0. An unreadable b compares equal; an unreadable a is below.
    static int compareVersions(const QString& a, const QString& b);

    // What the version document's bytes say: its minimum version and its
    // update page, or, when they cannot be used, what is wrong with them
    // (for the log; nothing else is set then).
    struct Document
    {
        QString minimumVersion;
        QString updateUrl;
        QString fault;
    };
    static Document readDocument(const QByteArray& body);

Q_SIGNALS:
    void isCheckingChanged();
    void checkedChanged();
    void updateRequiredChanged();
    void canUseAppChanged();
    void minimumVersionChanged();
    void updateUrlChanged();
    void failureChanged();

public Q_SLOTS:
    void checkMinimumSupportedVersion();
    void exitApplication() const;

private:
    VersionChecker() = default;

    // Each emits its signal only on a real change; the flag setters follow it
    // with canUseAppChanged when that changed too.
    void setChecking(bool value);
    void setChecked(bool value);
    void setUpdateRequired(bool value);
    void setMinimumVersion(const QString& value);
    void setUpdateUrl(const QString& value);
    void setFailure(const Failure& value);

    void setFlag(bool& flag, bool value, void (VersionChecker::*changed)());
    void setText(QString& text, const QString& value, void (VersionChecker::*changed)());

    void finishWithError(const Failure& failure);
    void applyDocument(const Document& document);

    bool m_isChecking = false;
    bool m_checked = false;
    bool m_updateRequired = false;
    QString m_minimumVersion;
    QString m_updateUrl;
    Failure m_failure;
};
