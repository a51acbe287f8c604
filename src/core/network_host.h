#pragma once
// What the verification-service client asks of other subsystems beyond the session context: the
// network-processing overlay its use cases show and hide (shared services) and whether the device
// can read chips (chip reading). Each owner installs an implementation; the defaults do nothing.

#include <memory>

namespace tvx {

class TVXNetworkHooks {
public:
    virtual ~TVXNetworkHooks() = default;
    // Whether the device can read chips (asked once per process by the session request).
    virtual bool nfcReadingAvailable() const { return false; }
    // The network-processing overlay with its default title and animation; called on the main queue.
    virtual void showProcessingOverlay() {}
    virtual void hideProcessingOverlay() {}

    static std::shared_ptr<TVXNetworkHooks> current();
    static void install(std::shared_ptr<TVXNetworkHooks> hooks);
};

}  // namespace tvx
