# The files of src/app/ and its control/ and cli/ folders, listed by hand: a
# new file is added here. desktop/ is listed in src/CMakeLists.txt.
set(tarvik_app_sources
  app/AppLogging.cpp
  app/AppLogging.h
  app/DisplayEnvironment.cpp
  app/DisplayEnvironment.h
  app/CommandLine.cpp
  app/CommandLine.h
  app/EnvironmentConfig.cpp
  app/EnvironmentConfig.h
  app/HeadlessRunner.cpp
  app/HeadlessRunner.h
  app/SingleInstance.cpp
  app/SingleInstance.h
  # The control socket the running program answers on.
  app/control/ControlConnection.cpp
  app/control/ControlConnection.h
  app/control/ControlEndpoint.cpp
  app/control/ControlEndpoint.h
  app/control/ControlLogging.cpp
  app/control/ControlLogging.h
  app/control/ControlPayloads.cpp
  app/control/ControlPayloads.h
  app/control/ControlProtocol.cpp
  app/control/ControlProtocol.h
  app/control/ControlRequests.cpp
  app/control/ControlServer.cpp
  app/control/ControlServer.h
  app/control/ControlTexts.h
  # The subcommands that talk to it.
  app/cli/BigDigits.cpp
  app/cli/BigDigits.h
  app/cli/CliCommands.cpp
  app/cli/CliCommands.h
  app/cli/CliSupport.cpp
  app/cli/CliSupport.h
  app/cli/DeviceText.cpp
  app/cli/DeviceText.h
  app/cli/DevicesCommand.cpp
  app/cli/ControlClient.cpp
  app/cli/ControlClient.h
  app/cli/PairCommand.cpp
  app/cli/StatusText.cpp
  app/cli/StatusText.h
)
