// The embedded browser engine's process-wide start-up, which must run before
// the application object is created.
#pragma once

namespace porone::platform {

void InitializeBrowserEngine();

}  // namespace porone::platform
