#include "ui/EngineObjects.h"

#include "ui/UiLogging.h"

#include <QHash>
#include <QPointer>
#include <QQmlEngine>

namespace {
// Lives as a child of its engine and goes with it.
class Store : public QObject {
public:
    explicit Store(QObject* engine)
        : QObject(engine) {
        setObjectName(name());
    }
    static QString name() { return QStringLiteral("tarvikmac-engine-objects"); }
    QHash<const QMetaObject*, QPointer<QObject>> objects;
};

Store* storeOf(QQmlEngine* engine, bool make) {
    if (!engine)
        return nullptr;
    auto* store = dynamic_cast<Store*>(
        engine->findChild<QObject*>(Store::name(), Qt::FindDirectChildrenOnly));
    if (!store && make)
        store = new Store(engine);
    return store;
}
} // namespace

void EngineObjects::provide(QQmlEngine& engine, QObject* object) {
    if (object)
        storeOf(&engine, true)->objects.insert(object->metaObject(), object);
}

QObject* EngineObjects::find(QQmlEngine* engine, const QMetaObject& type) {
    Store* store = storeOf(engine, false);
    QObject* object = store ? store->objects.value(&type).data() : nullptr;
    if (!object)
        qCCritical(uiLog) << "No" << type.className()
                          << "was provided to this QML engine; its views see none.";
    return object;
}
