// How a service credential is written down, by the plug-in (its log and its
// capture) and by the simulated service (its journal) alike: one table that
// the tests of both check.
#ifndef CORVELLE_TESTS_SUPPORT_CREDENTIAL_MASKS_H
#define CORVELLE_TESTS_SUPPORT_CREDENTIAL_MASKS_H

namespace corvelle::test {

struct CredentialMask {
  const char* credential;
  const char* masked;
};

inline constexpr CredentialMask kCredentialMasks[] = {
    {"Corvelle|key|/path", "Corvelle|********|/path"},
    {"Corvelle|k|e|y|/path", "Corvelle|********|/path"},
    {"Corvelle||", "Corvelle|********|"},
    {"|key|", "|********|"},
    {"Corvelle|key", "<redacted>"},
    {"secret", "<redacted>"},
    {"", "<redacted>"},
};

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_SUPPORT_CREDENTIAL_MASKS_H
