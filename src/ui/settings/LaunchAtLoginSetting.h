#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Preferences;

// The Settings window's "Launch at login": the login autostart entry as it
// is on disk (read again by refresh(), when the tab shows), and the same
// preference as the setup window's check box.
class LaunchAtLoginSetting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Preferences* preferences READ preferences WRITE setPreferences NOTIFY
                   preferencesChanged FINAL)
    // The entry is there.
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged FINAL)
    // Why the last change could not be made; empty when it was.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)
    // Where the entry is.
    Q_PROPERTY(QString entryPath READ entryPath CONSTANT FINAL)

public:
    explicit LaunchAtLoginSetting(QObject* parent = nullptr);

    Preferences* preferences() const { return m_preferences; }
    void setPreferences(Preferences* preferences);
    bool isEnabled() const { return m_enabled; }
    QString error() const { return m_error; }
    QString entryPath() const;

    // Reads the entry's state from disk.
    Q_INVOKABLE void refresh();
    // Writes or removes the entry, and the preference with it when that
    // worked.
    Q_INVOKABLE void setEnabled(bool enabled);

signals:
    void preferencesChanged();
    void enabledChanged();
    void errorChanged();

private:
    void setError(const QString& error);

    QPointer<Preferences> m_preferences;
    bool m_enabled = false;
    QString m_error;
};
