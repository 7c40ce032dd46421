/*
 * Turns a reply body into one line of text: decoded, joined, and only then masked.
 */
#include "drive/service_error.h"

namespace drive {
namespace {

void redact(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  // Resuming three characters on skips the mask just written; otherwise a secret of "*" would
  // match it forever.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

}  // namespace

std::string ServiceReason(std::string_view body, std::initializer_list<std::string_view> secrets) {
  ServiceErrorResp reply;
  if (!json::Decode(body, reply)) return {};
  std::string reason = reply.Code;
  if (!reason.empty() && !reply.Message.empty()) reason += ": ";
  reason += reply.Message;
  for (std::string_view secret : secrets) redact(reason, secret);
  return reason;
}

}  // namespace drive
