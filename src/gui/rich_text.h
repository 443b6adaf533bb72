// The HTML subset of the message labels turned into the rich text Qt draws. No Qt here, so
// the rules can be checked on their own.
//
// Understood: B, I, U, S, BR, A HREF, FONT (FACE, COLOR, BGCOLOR, SIZE 1-5 = 8/10/12/14/16
// pt, other numbers = that size), P (ALIGN, INDENT, BGCOLOR), HR, SUB, SUP, UL, LI, HI
// (highlight), E (error marking), SHAD (drawn plain), Z (hidden text), IMG (its ALT
// text), and the entities of the subset. Colours are "#RRGGBB" or the colour constant
// names ("clred", ..., "clbtnface"). A CR in the text is a line break, an LF is ignored.
// Every other tag is dropped, and text is re-escaped, so nothing beyond the subset (no
// style sheets, tables or images from outside) reaches Qt's renderer.
#pragma once

#include <string>
#include <string_view>

namespace mrw::gui {

std::string LabelHtmlToRichText(std::string_view html);

}  // namespace mrw::gui
