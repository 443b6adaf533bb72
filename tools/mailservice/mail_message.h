// The mail the service builds from a send request: an RFC 5322 message with a
// multipart/mixed body (the HTML text, then the attachment in base64), CR LF line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailservice {

struct OutgoingMail {
  std::string fromName;
  std::string fromAddress;
  std::string to;
  std::string subject;
  std::string htmlBody;
  std::string attachmentName;   // file name only
  std::string attachmentBytes;
  bool hasAttachment = false;
  std::string bcc;     // the account's blind copy addresses
  int priority = 0;    // 1 (highest) to 5 (lowest) as X-Priority; anything else: none
};

// Base64 in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(std::string_view bytes);

// A header value: line breaks become blanks (so no request can add header lines); text
// beyond ASCII becomes one RFC 2047 encoded word.
std::string HeaderText(std::string_view utf8);

// The whole message; `messageId` without angle brackets, `date` as RFC 5322 date text.
// A "Bcc:" line only with `withBcc` (a message kept in the outbox); a message that goes
// out over SMTP names its blind copies in the envelope only.
std::string ComposeMail(const OutgoingMail& mail, const std::string& messageId, const std::string& date,
                        const std::string& boundary, bool withBcc);

// The addresses of a recipient text for the envelope: separated by commas or semicolons,
// "Name <addr>" reduced to addr, blanks trimmed, empty parts dropped. nullopt when a part
// is no plain address (no "@", or blanks, control characters, angle brackets, quotes).
std::optional<std::vector<std::string>> EnvelopeAddresses(std::string_view text);

}  // namespace mailservice
