#include "shell/text_view.h"

#include <cctype>
#include <optional>

namespace mrw::shell {
namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

namespace {

// The target of an anchor tag's text (`tag` lowered, without the angle brackets; `raw` as
// written), nullopt for any other tag. A link that opens a folder with an item selected
// names the item.
std::optional<std::string> LinkTarget(const std::string& tag, const std::string& raw) {
  if (!tag.starts_with("a ")) return std::nullopt;
  const size_t href = tag.find("href=\"");
  if (href == std::string::npos) return std::nullopt;
  const size_t start = href + 6;
  const size_t end = raw.find('"', start);
  std::string target = raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
  static const std::string kSelectInFolder = "shopenfolderandselectitems://";
  if (LowerAscii(target).starts_with(kSelectInFolder)) target.erase(0, kSelectInFolder.size());
  return DecodeEntities(target);
}

}  // namespace

std::string DecodeEntities(const std::string& text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool decoded = false;
    if (text[i] == '&') {
      for (const auto& [entity, plain] : kEntities) {
        if (LowerAscii(text.substr(i, std::char_traits<char>::length(entity))) == entity) {
          out += plain;
          i += std::char_traits<char>::length(entity);
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += text[i++];
  }
  return out;
}

std::string HtmlToPlainText(const std::string& html) {
  std::string out;
  std::string line;                 // the current line's text, entities still encoded
  std::optional<std::string> link;  // the current line's link target
  auto end_line = [&] {
    out += link ? *link : DecodeEntities(line);
    line.clear();
    link.reset();
  };
  for (size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      size_t end = html.find('>', i);
      if (end == std::string::npos) {  // a lone "<" is text
        line += c;
        ++i;
        continue;
      }
      const std::string raw = html.substr(i + 1, end - i - 1);
      const std::string tag = LowerAscii(raw);
      if (tag == "br" || tag == "br/" || tag == "br /") {
        end_line();
        out += '\n';
      } else if (auto target = LinkTarget(tag, raw); target && !link) {
        link = std::move(target);
      }
      i = end + 1;
    } else if (c == '\r' && i + 1 < html.size() && html[i + 1] == '\n') {
      end_line();
      out += '\n';
      i += 2;
    } else if (c == '\n') {
      end_line();
      out += '\n';
      ++i;
    } else {
      line += c;
      ++i;
    }
  }
  end_line();
  return out;
}

void TextView::ShowMessage(const std::string& html) {
  ++messages_shown_;
  messages_ << HtmlToPlainText(html) << '\n';
  messages_.flush();
}

void TextView::ShowPlainMessage(const std::string& text) {
  ++messages_shown_;
  messages_ << text << '\n';
  messages_.flush();
}

bool TextView::AskQuestion(const std::string&) {
  // The only question of a save is whether the sender wants to leave a message.
  return sender_message_.has_value();
}

bool TextView::RunRecipientDialog(delivery::RecipientDialogState& state) {
  if (!recipient_) return false;
  state.address = *recipient_;
  // As the "&Senden" button: an address without "@" is refused with the dialog's message,
  // and with nobody to correct it the dialog ends as cancelled.
  if (!delivery::AddressMayBeConfirmed(state.address)) {
    ShowMessage(delivery::kNoAddressMessage);
    return false;
  }
  return true;
}

}  // namespace mrw::shell
