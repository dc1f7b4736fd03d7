#pragma once

#include <webkit2/webkit2.h>

#include "startup_rules.hpp"

namespace veltra::host::desktop {

// WebKit's reason for a renderer that went away, in the host's terms.
constexpr RendererEnd renderer_end_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return RendererEnd::crashed;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return RendererEnd::exceeded_memory_limit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return RendererEnd::ended_by_host;
    }
    return RendererEnd::crashed;
}

}  // namespace veltra::host::desktop
