#pragma once
// The service's data model as the session result embeds it: environments and endpoint overrides,
// the session answer, the error body and answer conventions, the four answers and the network error.

#include "core/environment.h"
#include "core/network_error.h"
#include "core/service_answers.h"
#include "core/service_conventions.h"
#include "core/session_response.h"
