// The service's own account of a refused call: its error replies carry a "code" and a
// "message" beside the status, which name the reason (a refresh token that is invalid, an
// unknown folder) where the status alone cannot.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "json/json.h"

namespace drive {

struct ServiceErrorResp {
  std::string Code;
  std::string Message;
};

inline constexpr auto WireFields(std::type_identity<ServiceErrorResp>) {
  return std::tuple{json::F("code", &ServiceErrorResp::Code),
                    json::F("message", &ServiceErrorResp::Message)};
}

// "CODE: MESSAGE" from a refused call's `body` (either part alone when the other is
// missing), with every occurrence of each non-empty `secret` replaced by "***", since a
// reply may echo what it was sent; empty when the body is no such JSON object.
std::string ServiceReason(std::string_view body, std::initializer_list<std::string_view> secrets);

}  // namespace drive
