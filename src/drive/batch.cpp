// Removals in batches: the request, and each member's answer read from the reply.
#include "drive/batch.h"

#include <utility>

#include "drive/client.h"
#include "drive/recycle_bin.h"
#include "http/reason_phrase.h"

namespace drive {

BatchAnswer AnswerFor(std::string fileId, int64_t status, const std::string& body, bool laterTry) {
  BatchAnswer answer{.fileId = std::move(fileId)};
  if (status >= 200 && status <= 299) {
    FileRefResp done;
    // A body without a task ID (or none at all) still says the member was done.
    if (!body.empty() && json::Decode(body, done)) answer.asyncTaskId = std::move(done.AsyncTaskId);
    return answer;
  }
  // As for one item a request: an earlier try most likely did it, and its answer was lost.
  if (status == 404 && laterTry) {
    answer.goneOnRetry = true;
    return answer;
  }
  const int code = status >= 100 && status <= 999 ? static_cast<int>(status) : 0;
  std::string text =
      code != 0 ? http::StandardStatusText(code) : "status " + std::to_string(status);
  BatchErrorBody said;
  if (!body.empty() && json::Decode(body, said) && !(said.Code.empty() && said.Message.empty())) {
    text += " (" + said.Code + (said.Code.empty() || said.Message.empty() ? "" : ": ") +
            said.Message + ")";
  }
  answer.refusal = base::Error{std::move(text)};
  return answer;
}

std::expected<std::vector<BatchAnswer>, BatchFailure> DriveClient::Batch(
    Removal removal, const std::vector<BatchMember>& members) {
  BatchReq request;
  request.Requests.reserve(members.size());
  for (const auto& member : members) {
    request.Requests.emplace_back(BatchRequest{
        member.target, {}, member.target.FileId, "POST", std::string(BatchUrl(removal))});
  }
  bool retried = false;
  auto reply = send(options_.addresses.apiBase + "/v3/batch", json::Encode(request), true,
                    Accept::kBatch, &retried);
  if (!reply) {
    const int status = reply.error().reply ? reply.error().reply->status : 0;
    return std::unexpected(BatchFailure{Failure(std::move(reply.error())), status});
  }
  BatchResp decoded;
  // A reply that cannot be read answers no member: each one's outcome is unknown, as for
  // a member the reply leaves out.
  if (!json::Decode(reply->body, decoded)) return std::vector<BatchAnswer>{};
  std::vector<BatchAnswer> answers;
  answers.reserve(decoded.Responses.size());
  for (const auto& response : decoded.Responses) {
    if (!response) continue;
    bool triedBefore = retried;
    for (const auto& member : members) {
      if (member.target.FileId == response->Id) triedBefore = triedBefore || member.triedBefore;
    }
    answers.push_back(AnswerFor(response->Id, response->Status, response->Body.raw, triedBefore));
  }
  return answers;
}

}  // namespace drive
