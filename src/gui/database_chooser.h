// The start from the desktop's menu: the host passes its database folder on the command
// line; a user starting the wizard from the menu picks the folder instead.
#pragma once

#include <optional>
#include <string>

namespace mrw::gui {

// A folder chosen in the folder dialog (starting in the user's home folder); nullopt when
// the user cancels.
std::optional<std::string> ChooseDatabaseFolder();

}  // namespace mrw::gui
