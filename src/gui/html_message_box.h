// The HTML message box ("Schließen") and question box ("Ja"/"Nein"): modal, always on top,
// white, centred on the active window's screen; the message is converted by MessageToHtml
// and drawn as rich text, at most 70 % of the screen high (it scrolls inside beyond that).
// A click on a link hands its target to OpenLinkTarget and, when that acted, closes the
// box (a question then answers no). An empty caption is the application's title; a help
// text adds the "Hilfe" button that unfolds it below the message.
//
// Keys of the message box: Enter, Esc, Left, Right and every key without Shift, Ctrl or
// Alt close it (Tab moves the focus, F1 does nothing). Keys of the question box: Enter
// activates the focused button, Esc answers no, Left and Right move between "Ja" and
// "Nein", other keys do nothing.
//
// Object names: the form "FSB_BOX", panels "Pquestion", "Pmsg", "FP_help", buttons "FB_OK",
// "FB_BREAK1", "FB_BREAK2", "FBhelpQ", "FBhelpS", icons "Image1", "Image2", message label
// "SBHTM", help label "SBHTM_help".
#pragma once

#include <QWidget>
#include <string>

namespace mrw::gui {

void ShowHtmlMessage(QWidget* parent, const std::string& html, const std::string& help = {},
                     const std::string& caption = {});
bool AskHtmlQuestion(QWidget* parent, const std::string& html, const std::string& help = {},
                     const std::string& caption = {});

}  // namespace mrw::gui
