/*
 * Turns an outgoing mail into message text. Base64 and Base64Lines encode bodies, and HeaderText
 * keeps header values on one line, encoding non-ASCII ones. ComposeMail builds the headers and the
 * multipart body from these. EnvelopeAddresses pulls bare addresses out of a recipient text for
 * the SMTP envelope.
 */
#include "mail_message.h"

#include <algorithm>

namespace mailservice {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 3 input bytes become 4 characters, and a last 1 or 2 bytes are padded: "Ma" gives v =
// 0x4D6100 and "TWE=". The reserve is exactly the output length.
std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t n = 0;
  for (; n + 3 <= bytes.size(); n += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[n]) << 16) |
                       (static_cast<unsigned char>(bytes[n + 1]) << 8) | static_cast<unsigned char>(bytes[n + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (n < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[n]) << 16;
    if (n + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[n + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    // One byte left yields two characters and "==", two bytes yield three characters and "=".
    out += n + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool IsPlainAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F;
  });
}

// A quoted MIME parameter value.
std::string ParameterValue(std::string_view utf8) {
  const std::string text = HeaderText(utf8);
  // An encoded word has no quotes or backslashes to escape; any other text gets a backslash before
  // each quote and backslash.
  if (text.rfind("=?", 0) == 0) return "\"" + text + "\"";
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string Base64Lines(std::string_view bytes) {
  const std::string encoded = Base64(bytes);
  std::string out;
  // Splits into chunks of 76 characters: 100 input bytes give 136 characters, a line of 76 and one
  // of 60. Empty input gives an empty string with no line end.
  for (size_t n = 0; n < encoded.size(); n += 76) {
    out += encoded.substr(n, 76);
    out += "\r\n";
  }
  return out;
}

std::string HeaderText(std::string_view utf8) {
  std::string flat(utf8);
  // The value is flattened before the ASCII test, so neither form carries a line break. The whole
  // value becomes a single encoded word, however long.
  std::replace_if(flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
  if (IsPlainAscii(flat)) return flat;
  return "=?UTF-8?B?" + Base64(flat) + "?=";
}

std::string ComposeMail(const OutgoingMail& mail, const std::string& messageId, const std::string& date,
                        const std::string& boundary, bool withBcc) {
  std::string from = HeaderText(mail.fromAddress);
  if (!mail.fromName.empty()) {
    std::string name = HeaderText(mail.fromName);
    // A plain ASCII name is quoted as a parameter, so a comma or similar character stays inside
    // the name; an encoded word stays bare.
    if (name.rfind("=?", 0) != 0) name = ParameterValue(mail.fromName);
    from = name + " <" + from + ">";
  }
  std::string m;
  m += "From: " + from + "\r\n";
  m += "To: " + HeaderText(mail.to) + "\r\n";
  if (withBcc && !mail.bcc.empty()) m += "Bcc: " + HeaderText(mail.bcc) + "\r\n";
  m += "Subject: " + HeaderText(mail.subject) + "\r\n";
  m += "Date: " + date + "\r\n";
  m += "Message-ID: <" + messageId + ">\r\n";
  if (mail.priority >= 1 && mail.priority <= 5) m += "X-Priority: " + std::to_string(mail.priority) + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  // Both parts are base64, whose alphabet has no '-', so no body line can begin like a boundary
  // line.
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  m += "\r\n";
  m += "This is a multi-part message in MIME format.\r\n";
  m += "--" + boundary + "\r\n";
  m += "Content-Type: text/html; charset=UTF-8\r\n";
  m += "Content-Transfer-Encoding: base64\r\n\r\n";
  m += Base64Lines(mail.htmlBody);
  if (mail.hasAttachment) {
    const std::string name = ParameterValue(mail.attachmentName);
    m += "--" + boundary + "\r\n";
    m += "Content-Type: application/octet-stream; name=" + name + "\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "Content-Disposition: attachment; filename=" + name + "\r\n\r\n";
    m += Base64Lines(mail.attachmentBytes);
  }
  m += "--" + boundary + "--\r\n";
  return m;
}

std::optional<std::vector<std::string>> EnvelopeAddresses(std::string_view text) {
  std::vector<std::string> addresses;
  size_t pos = 0;
  // The <= runs the loop once more for the part after the last separator. Empty text yields an
  // empty list, not nullopt. "A <a@x>; b@y," gives a@x and b@y.
  while (pos <= text.size()) {
    size_t end = text.find_first_of(",;", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(pos, end - pos);
    pos = end + 1;
    if (const size_t open = part.rfind('<'); open != std::string_view::npos && part.ends_with(">")) {
      part = part.substr(open + 1, part.size() - open - 2);
    }
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (part.empty()) continue;
    const bool plain = std::none_of(part.begin(), part.end(), [](char c) {
      const unsigned char u = static_cast<unsigned char>(c);
      return u <= ' ' || u == 0x7F || c == '<' || c == '>' || c == '"' || c == '(' || c == ')' || c == ',' || c == ';';
    });
    const size_t at = part.find('@');
    if (!plain || at == 0 || at == std::string_view::npos || at + 1 == part.size()) return std::nullopt;
    addresses.emplace_back(part);
  }
  return addresses;
}

}  // namespace mailservice
