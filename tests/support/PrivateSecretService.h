#pragma once
// A Secret Service of the test run's own: a private session bus with an unlocked keyring
// that lives in a temporary folder. scripts/test.sh makes one for the whole run
// (CORVANA_TEST_SESSION_BUS=private); a test executable started on its own makes one for
// itself here, before anything in the process has talked to a session bus. The user's own
// bus and keyring are never reached.
#include <QString>

namespace testsupport {

// True when the process has a private bus with a keyring on it; otherwise `why` says what
// was missing. Starts the bus and the keyring on the first call.
bool EnsurePrivateSecretService(QString *why);

} // namespace testsupport
