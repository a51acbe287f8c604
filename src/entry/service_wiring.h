#pragma once
// Puts the framework's shared services behind the flow's service hooks.

namespace tvx {

// Installs the shared services into every hook of TVXFlowServices (and the services' own bridge
// to the flow's root screen) that is still empty; a hook a host or a test has filled is kept.
void installSharedServiceHooks();

// Registers the built-in document step, document screen, document preview, QR step, QR screen,
// liveness step, liveness screen, liveness failure screen, chip step, chip screen and result screen
// with the flow, where no maker is registered yet.
void installBuiltInStepMakers();

}  // namespace tvx
