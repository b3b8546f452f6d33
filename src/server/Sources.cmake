# The files of src/server/, listed by hand: a new file is added here.
set(tarvik_server_sources
  server/EtserverLocator.cpp
  server/EtserverLocator.h
  server/EtserverSupervisor.cpp
  server/EtserverSupervisor.h
  server/FixRunner.cpp
  server/FixRunner.h
  server/FormatTime.cpp
  server/FormatTime.h
  server/LogBuffer.cpp
  server/LogBuffer.h
  server/OrphanCleanup.cpp
  server/OrphanCleanup.h
  server/ProcessId.cpp
  server/ProcessId.h
  server/ServerLogFiles.cpp
  server/ServerLogFiles.h
  server/ServerManager.cpp
  server/ServerManager.h
  server/ServerLogging.cpp
  server/ServerLogging.h
  server/ServerTexts.h
  server/RestartBudget.cpp
  server/RestartBudget.h
  server/SessionReadiness.cpp
  server/SessionReadiness.h
  server/StartFailure.cpp
  server/StartFailure.h
)

# The administrator's fixes and the network warnings, over the system bus.
set(tarvik_server_dbus_sources
  server/NetworkWarnings.cpp
  server/NetworkWarnings.h
  server/SystemAdministratorFixes.cpp
  server/SystemAdministratorFixes.h)
