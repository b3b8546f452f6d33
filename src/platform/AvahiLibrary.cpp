#include "platform/AvahiLibrary.h"

#include <QMutex>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>

namespace {

// dlsym() into a typed pointer; false (and the reason) if it is missing.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function, QString& error) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!function)
        error = QString::fromLocal8Bit(::dlerror());
    return function != nullptr;
}

bool resolveAll(void* handle, AvahiLibrary& lib, QString& error) {
    // libavahi-common's calls are found through the client's own dependency.
    return resolve(handle, "avahi_client_new", lib.clientNew, error) &&
           resolve(handle, "avahi_client_free", lib.clientFree, error) &&
           resolve(handle, "avahi_client_get_state", lib.clientGetState, error) &&
           resolve(handle, "avahi_client_errno", lib.clientErrno, error) &&
           resolve(handle, "avahi_entry_group_new", lib.entryGroupNew, error) &&
           resolve(handle, "avahi_entry_group_free", lib.entryGroupFree, error) &&
           resolve(handle, "avahi_entry_group_reset", lib.entryGroupReset, error) &&
           resolve(handle, "avahi_entry_group_is_empty", lib.entryGroupIsEmpty, error) &&
           resolve(handle, "avahi_entry_group_commit", lib.entryGroupCommit, error) &&
           resolve(handle, "avahi_entry_group_get_client", lib.entryGroupGetClient, error) &&
           resolve(handle, "avahi_entry_group_add_service_strlst", lib.entryGroupAddServiceStrlst,
                   error) &&
           resolve(handle, "avahi_alternative_service_name", lib.alternativeServiceName, error) &&
           resolve(handle, "avahi_strerror", lib.strerror, error) &&
           resolve(handle, "avahi_free", lib.free, error);
}

} // namespace

AvahiLibraryLoad loadAvahiLibrary(const char* fileName) {
    // Loaded libraries are never closed: Avahi objects may outlive any owner.
    static QMutex mutex;
    static std::map<std::string, std::unique_ptr<AvahiLibrary>> loaded;
    const QMutexLocker lock(&mutex);
    if (const auto found = loaded.find(fileName); found != loaded.end())
        return {found->second.get(), {}};

    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {nullptr, QString::fromLocal8Bit(::dlerror())};
    auto lib = std::make_unique<AvahiLibrary>();
    QString error;
    if (!resolveAll(handle, *lib, error)) {
        ::dlclose(handle);
        return {nullptr, error};
    }
    return {loaded.emplace(fileName, std::move(lib)).first->second.get(), {}};
}
