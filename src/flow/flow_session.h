#pragma once
// The running session as the flow reads it, at each use.

#include <memory>
#include <optional>

#include "core/session_context.h"
#include "core/session_response.h"

namespace tvx::flow_session {

inline std::shared_ptr<TVXSessionContext> current() { return TVXSession::current(); }

// The session's server settings: the answer the network service holds; none without a network
// service or a session answer.
inline std::optional<SDKConfig> settings() {
    auto session = current();
    if (!session) return std::nullopt;
    auto answer = session->sessionAnswer();
    if (!answer) return std::nullopt;
    return answer->sdkConfig;
}

inline void track(const std::string& event) {
    if (auto session = current()) session->track(event);
}

}  // namespace tvx::flow_session
