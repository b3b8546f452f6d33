# The files of src/diagnostics/, listed by hand: a new file is added here.
set(tarvik_diagnostics_sources
  diagnostics/DiagnosticCheck.cpp
  diagnostics/DiagnosticCheck.h
  diagnostics/DiagnosticEngine.cpp
  diagnostics/DiagnosticEngine.h
  diagnostics/DiagnosticInputs.h
  diagnostics/DiagnosticTexts.h
  diagnostics/LocalChecks.cpp
  diagnostics/LocalChecks.h
  diagnostics/NetworkIdentity.cpp
  diagnostics/NetworkIdentity.h
  diagnostics/ResumeTracker.h
  diagnostics/SshProbe.cpp
  diagnostics/SshProbe.h
  diagnostics/StatusReport.cpp
  diagnostics/StatusReport.h
)
