#pragma once

class service;
class VersionChecker;

// The second half of the elevated restart, for a process started with
// "--tun-enabled": the first time the version gate is found open (already
// when this is called, or later), TUN mode is turned on and the pending
// connection resumed, from the stored subscriptions and without waiting for
// the sign-in. Once per process, and always from the event loop, after
// everyone else has heard of the change.
namespace ElevatedRestart {

void resumePendingConnectionWhenAllowed(service& connection, VersionChecker& checker);

} // namespace ElevatedRestart
