#pragma once

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <QString>

// Avahi's client library, opened on first use: a program that never
// announces does not load it, nor the D-Bus, systemd and crypto libraries
// it pulls in. Only the calls the advertiser makes are looked up.
struct AvahiLibrary {
    decltype(&avahi_client_new) clientNew;
    decltype(&avahi_client_free) clientFree;
    decltype(&avahi_client_get_state) clientGetState;
    decltype(&avahi_client_errno) clientErrno;
    decltype(&avahi_entry_group_new) entryGroupNew;
    decltype(&avahi_entry_group_free) entryGroupFree;
    decltype(&avahi_entry_group_reset) entryGroupReset;
    decltype(&avahi_entry_group_is_empty) entryGroupIsEmpty;
    decltype(&avahi_entry_group_commit) entryGroupCommit;
    decltype(&avahi_entry_group_get_client) entryGroupGetClient;
    decltype(&avahi_entry_group_add_service_strlst) entryGroupAddServiceStrlst;
    decltype(&avahi_alternative_service_name) alternativeServiceName;
    decltype(&avahi_strerror) strerror;
    decltype(&avahi_free) free;
};

// The name the library is opened by at run time.
inline constexpr const char* kAvahiClientLibrary = "libavahi-client.so.3";

struct AvahiLibraryLoad {
    const AvahiLibrary* library = nullptr; // null when it could not be loaded
    QString error;                         // the loader's reason then
};

// Opens `fileName` once and keeps it open for the life of the process; a
// failed attempt is tried again on the next call (the package may have been
// installed since).
AvahiLibraryLoad loadAvahiLibrary(const char* fileName = kAvahiClientLibrary);
