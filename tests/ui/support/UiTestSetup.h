#pragma once

#include <QObject>

#include <memory>

class QQmlEngine;

// The world the view tests run in: a real ServerManager on the stand-in
// etserver (started), a second one whose etserver is missing, the symbol
// images and the scene actions, all handed to QML as the program hands
// them.
class UiTestSetup : public QObject {
    Q_OBJECT
public:
    UiTestSetup();
    ~UiTestSetup() override;

public slots:
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
