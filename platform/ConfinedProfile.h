// The browser profile of the confined views: off the record (its cache,
// cookies and web storage live in memory and end with it), nothing on
// disk, and the engine's settings that untrusted pages need.
#pragma once

#include <QWebEngineProfile>

#include <memory>

namespace porone::platform {

// A profile of its own for one view: no storage name, storage paths where
// no folder can be made, downloads cancelled, no windows from scripts, no
// clipboard, plugins, PDF viewer, full screen, local files, error pages or
// scroll bars, media only after a gesture, unknown schemes not handed on,
// UTF-8 where a page names no character set, and the clipboard guard's
// script (ClipboardGuard.h) in every document.
std::unique_ptr<QWebEngineProfile> MakeConfinedProfile();

}  // namespace porone::platform
