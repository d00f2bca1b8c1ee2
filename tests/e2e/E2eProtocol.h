#pragma once

// What a journey hands a child start of the program, through its environment.
namespace e2e {

inline constexpr const char* kPhaseVariable = "SEREVIN_E2E_PHASE";
inline constexpr const char* kHomeVariable = "SEREVIN_E2E_HOME";
inline constexpr const char* kOutputVariable = "SEREVIN_E2E_OUTPUT";
inline constexpr const char* kParametersVariable = "SEREVIN_E2E_PARAMETERS";
// Folders the child import takes into the home's library, separated by newlines.
inline constexpr const char* kImportVariable = "SEREVIN_E2E_IMPORT";
// Set when the start runs as the unprivileged user "nobody".
inline constexpr const char* kUnprivilegedVariable = "SEREVIN_E2E_UNPRIVILEGED";

} // namespace e2e
