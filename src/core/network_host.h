#pragma once
// What the verification-service client reads of the running entry object, and the screen work its
// use cases ask for. The entry object (and the shared services) install an implementation; until
// then the client sees no network service and shows nothing.

#include <memory>
#include <mutex>
#include <string>

#include "core/network_service_interface.h"

namespace tvx {

class TVXNetworkHost {
public:
    virtual ~TVXNetworkHost() = default;

    // The entry object's current network service (none before a service key was set).
    virtual std::shared_ptr<TVXNetworkServiceBase> network() const = 0;
    // The host's client identifier, sent when a session is opened.
    virtual std::string clientUUID() const = 0;
    // The configured document type as the recognition call names it: "idr", "passport", "dlr",
    // "tinidr" or "umidr".
    virtual std::string ocrTypeValue() const = 0;
    // Whether the device can read chips (asked once per process by the session request).
    virtual bool nfcReadingAvailable() const { return false; }
    // The network-processing overlay; called on the main queue.
    virtual void showProcessingOverlay() {}
    virtual void hideProcessingOverlay() {}

    static std::shared_ptr<TVXNetworkHost> current();
    static void setCurrent(std::shared_ptr<TVXNetworkHost> host);
};

}  // namespace tvx
