#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class SceneActions;
class ServerManager;
class TestWorld;

// The Quick tests' private world: a home with ~/.ssh, a stand-in sshd on
// the probe port, the stand-in etserver and one real ServerManager (the
// ServerManager singleton of the window module). Made once per process.
class OnboardingTestWorld : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString home READ home CONSTANT FINAL)
    Q_PROPERTY(QString autostartEntry READ autostartEntry CONSTANT FINAL)
    Q_PROPERTY(QString shotDir READ shotDir CONSTANT FINAL)

public:
    explicit OnboardingTestWorld(QObject* parent = nullptr);

    // Called once before the first engine: makes the world and the manager.
    static void setUp();
    // Ends the server the manager started and removes the world.
    static void tearDown();
    static ServerManager* manager();
    // The shell the pages see: its tray comes and goes with setTrayAvailable.
    static SceneActions* shell();

    QString home() const;
    QString autostartEntry() const;
    // Where grabbed pages go when TARVIK_ONBOARDING_SHOTS names a folder.
    QString shotDir() const;

    // Back to four passing checks, the server stopped, no stand-in switches.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setSshListening(bool listening);
    Q_INVOKABLE void setTrayAvailable(bool available);
    Q_INVOKABLE bool setSshMode(int mode);
    Q_INVOKABLE bool makeSshAFile();
    // An environment switch for the next etserver start.
    Q_INVOKABLE void setServerSwitch(const QString& name, const QString& value);
    // Takes the stand-in etserver away (until reset()): nothing to start.
    Q_INVOKABLE bool hideEtserver();
    Q_INVOKABLE bool fileExists(const QString& path) const;
    // The administrator's fixes through the world's own system bus, whose
    // polkit answers `consent` (0 yes, 1 no, 2 a dismissed prompt); false
    // without a bus. Until reset().
    Q_INVOKABLE bool useAdministrator(int consent);
    // As useAdministrator(0), with firewalld keeping every port closed.
    Q_INVOKABLE bool closeFirewall();
    // A pairing as the phone sends it; the answer's status line.
    Q_INVOKABLE QString pair(const QString& code, const QString& deviceName);
};
