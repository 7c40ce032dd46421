// Up to 100 removals in one request: the batch address's records, and what a reply says
// of each member. One batch is one paced request with the retries of any other; what
// becomes of a member the reply does not mention, and of a service without the address,
// is the caller's to decide (clean/batch.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "drive/failure.h"
#include "drive/file_ref.h"
#include "json/json.h"

namespace drive {

// The most members the service takes in one batch.
inline constexpr int64_t kMaxBatch = 100;

// One item of a batch; `triedBefore`: an earlier request carried it too, and may have
// carried it out, its answer lost.
struct BatchMember {
  FileRef target;
  bool triedBefore = false;
};

// A member the reply answered.
struct BatchAnswer {
  std::string fileId = {};
  // Empty: done (the item removed, or found gone on a later try). Otherwise the refusal,
  // naming the member's status and the "code" and "message" of its body.
  std::optional<base::Error> refusal = std::nullopt;
  bool goneOnRetry = false;
  std::string asyncTaskId = {};
};

// The whole request failed: the failure, and the status when a reply came (0 otherwise).
struct BatchFailure : Failure {
  int status = 0;
};

// The wire records, in the member order the service's own clients send.
struct BatchHeaders {
  std::string ContentType = "application/json";
};

inline constexpr auto WireFields(std::type_identity<BatchHeaders>) {
  return std::tuple{json::F("Content-Type", &BatchHeaders::ContentType)};
}

struct BatchRequest {
  FileRef Body;
  BatchHeaders Headers;
  std::string Id;
  std::string Method = "POST";
  std::string Url;
};

inline constexpr auto WireFields(std::type_identity<BatchRequest>) {
  using R = BatchRequest;
  return std::tuple{json::F("body", &R::Body), json::F("headers", &R::Headers),
                    json::F("id", &R::Id), json::F("method", &R::Method), json::F("url", &R::Url)};
}

struct BatchReq {
  std::vector<std::optional<BatchRequest>> Requests;
  std::string Resource = "file";
};

inline constexpr auto WireFields(std::type_identity<BatchReq>) {
  return std::tuple{json::F("requests", &BatchReq::Requests),
                    json::F("resource", &BatchReq::Resource)};
}

struct BatchResponse {
  std::string Id;
  int64_t Status = 0;
  json::Any Body;
};

inline constexpr auto WireFields(std::type_identity<BatchResponse>) {
  using R = BatchResponse;
  return std::tuple{json::F("id", &R::Id), json::F("status", &R::Status),
                    json::F("body", &R::Body)};
}

struct BatchResp {
  std::vector<std::optional<BatchResponse>> Responses;
};

inline constexpr auto WireFields(std::type_identity<BatchResp>) {
  return std::tuple{json::F("responses", &BatchResp::Responses)};
}

// What a refused member's body says.
struct BatchErrorBody {
  std::string Code;
  std::string Message;
};

inline constexpr auto WireFields(std::type_identity<BatchErrorBody>) {
  return std::tuple{json::F("code", &BatchErrorBody::Code),
                    json::F("message", &BatchErrorBody::Message)};
}

// The answer for one member of status `status` with body `body`; `laterTry`: the member
// went out before, in this request's earlier try or an earlier request.
BatchAnswer AnswerFor(std::string fileId, int64_t status, const std::string& body, bool laterTry);

}  // namespace drive
