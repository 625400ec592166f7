#pragma once
// The configurator's constant application configuration: identity, the hidden main window, the
// default window icon, the embedded interface and the access list of framework commands.

#include "desktop/app.hpp"

namespace desktop {

/// Builds the whole configuration; called once at start.
Config configurator_config();

/// The access list alone (174 command keys, each granted to the windows "main" and "progress"
/// for pages of the application's own origin).
AccessList configurator_access_list();

/// The embedded interface (the built interface when the build found one, else a small page set).
AssetTable configurator_assets();

/// The script hash list of the embedded interface (empty when the small page set stands in).
ScriptHashes configurator_script_hashes();

/// The configuration of the firmware progress window: "progress.html", 440 x 65, centred, a
/// modal child of "main", not resizable, minimizable, maximizable or closable by the user; its
/// close request enables "main" again. `run` time creation goes through `App::create_window`.
WindowConfig progress_window_config();

}  // namespace desktop
