# The files of src/pairing/, listed by hand: a new file is added here.
set(tarvik_pairing_sources
  pairing/ClosedConnectionsReport.cpp
  pairing/ClosedConnectionsReport.h
  pairing/ConnectionLimit.cpp
  pairing/ConnectionLimit.h
  pairing/GuessingSource.cpp
  pairing/GuessingSource.h
  pairing/KeyFormat.cpp
  pairing/KeyFormat.h
  pairing/NetworkText.cpp
  pairing/NetworkText.h
  pairing/OfferedCode.cpp
  pairing/OfferedCode.h
  pairing/PairingConnection.cpp
  pairing/PairingConnection.h
  pairing/PairingDefaults.h
  pairing/PairingListener.cpp
  pairing/PairingListener.h
  pairing/PairingLogging.cpp
  pairing/PairingLogging.h
  pairing/PairingProtocol.cpp
  pairing/PairingProtocol.h
  pairing/KeyOffer.h
  pairing/KeyOfferHandler.h
  pairing/PairingTexts.h
  pairing/RequestAssembler.cpp
  pairing/RequestAssembler.h
  pairing/RequestRouter.cpp
  pairing/RequestRouter.h
  pairing/ServiceAdvertiser.h
  pairing/SshWireReader.cpp
  pairing/SshWireReader.h
  pairing/StatusRequestQueue.cpp
  pairing/StatusRequestQueue.h
)

# The DNS-SD backend behind ServiceAdvertiser, chosen by TARVIK_DNSSD_BACKEND.
set(tarvik_pairing_avahi_sources pairing/AvahiServiceAdvertiser.cpp pairing/DnsSdTexts.h)
set(tarvik_pairing_none_sources pairing/NoServiceAdvertiser.cpp)
