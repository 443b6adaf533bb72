// The recipient dialog TSendedit ("Emailadresse eingeben:"): the address history in a list
// and the address box, opened on a state from OpenRecipientDialog. A click on a history
// line copies it into the box; "Eintrag entfernen" (or Del in the list) removes the
// selected line after asking; "&Senden" confirms only an address with "@"; Enter confirms
// whatever the box holds; Esc cancels; F2 puts the focus into the box. The state holds
// what the dialog holds when it closes; saving it is the caller's part.
//
// Object names: the form "Sendedit", "FlatPanelR_", "Pmain", "FlatListBox_FaxNedit",
// "Label1", "FlatEdit_faxnumber_", "FlatSpeedButton1", "FlatButton_change_faxnumber".
#pragma once

#include <QWidget>

#include "delivery/recipient_history.h"

namespace mrw::gui {

// True for OK.
bool RunRecipientDialog(QWidget* parent, mrw::delivery::RecipientDialogState& state);

}  // namespace mrw::gui
