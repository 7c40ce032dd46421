// The token exchange, at sign-in and at every renewal.
#include "drive/auth.h"

#include "drive/client.h"

namespace drive {
namespace {

// A refusal is the service's answer about the token itself (400 and the like); a status
// that passes (busy, failing for now) says nothing about it.
bool refusedTheToken(const std::optional<http::Response>& reply) {
  return reply && !http::IsPassingStatus(reply->status);
}

Failure deadToken(const base::Error& refusal, bool unknownBefore) {
  std::string text =
      "the service refused the stored refresh token at renewal (" + refusal.text + "): ";
  if (unknownBefore) {
    text += "it most likely rotated the token in a reply that was lost, and the stored one ";
  } else {
    text += "it ";
  }
  text += "can no longer be used; sign in again and put the new refresh token in " +
          std::string(config::kTokenFile);
  return Failure{.error = {.text = std::move(text), .details = refusal.details}, .stopsRun = true};
}

// Statuses with which the service refuses the credential itself; any other (an address
// that is not the service's, a busy one) says nothing about the token.
bool refusedAtSignIn(const std::optional<http::Response>& reply) {
  return reply && (reply->status == 400 || reply->status == 401 || reply->status == 403);
}

}  // namespace

Status DriveClient::SignIn(std::string refreshToken) {
  refreshToken_ = std::move(refreshToken);
  if (auto s = exchangeAndStore(); !s) {
    if (refusedAtSignIn(s.error().reply)) {
      s.error().error.details.push_back(
          {kHintDetail, "the service refused the refresh token in " +
                            std::string(config::kTokenFile) +
                            "; sign in again and store the new one there"});
    }
    return std::unexpected(Failure(std::move(s.error())));
  }
  return {};
}

std::expected<void, DriveClient::TryFailure> DriveClient::exchange() {
  AccessTokenReq request;
  request.RefreshToken = refreshToken_;
  auto sent = send(options_.addresses.apiBase + "/v2/account/token", json::Encode(request), false,
                   Accept::kOnly200);
  if (!sent) return std::unexpected(std::move(sent.error()));
  AccessTokenResp reply;
  if (auto s = json::Decode(sent->body, reply); !s) {
    return std::unexpected(TryFailure{{.error = std::move(s.error())}});
  }
  accessToken_ = reply.AccessToken;
  // The service starts counting no earlier than it received the request, so counting from
  // when it was sent errs on the safe side however slowly the reply came.
  tokenLife_ = TokenLife(lastSent_, reply.ExpiresIn);
  // An empty token in a successful reply would, stored, lock the user out for good; the
  // one we hold may still work, so keep it.
  tokenRotated_ = !reply.RefreshToken.empty();
  if (tokenRotated_) {
    refreshToken_ = reply.RefreshToken;
  } else {
    warn("the sign-in reply carried no new refresh token; the stored one was kept");
  }
  return {};
}

std::expected<void, DriveClient::TryFailure> DriveClient::exchangeAndStore() {
  if (auto s = exchange(); !s) return s;
  // The service has just invalidated the old token, so the new one is stored before
  // anything else is asked of it. Failing to store it does not stop this run, whose
  // access token is good, but the user must know before the next run fails.
  if (tokenRotated_ && options_.storeToken) {
    if (auto written = options_.storeToken(refreshToken_); !written) {
      warn("the new refresh token could not be stored: " + written.error().text +
           "; sign in again before the next run");
    }
  }
  return {};
}

std::expected<void, DriveClient::TryFailure> DriveClient::renew() {
  auto renewed = exchangeAndStore();
  if (!renewed) {
    TryFailure& failure = renewed.error();
    // Every later exchange would send the same dead token and every call would fail the
    // same way: nothing more is sent, and the run stops rather than warn once per item.
    if (refusedTheToken(failure.reply)) {
      stopped_ = deadToken(failure.error, failure.unknownBefore);
      return std::unexpected(TryFailure{*stopped_, std::nullopt, true});
    }
    failure.inRenewal = true;
    return std::unexpected(std::move(failure));
  }
  // A reply that took most of the new token's life leaves it too close to its lapse to be
  // sent; the call's next try renews again.
  if (tokenLife_.RenewalDue(clock_.Now())) {
    return std::unexpected(TryFailure{
        {.error = {.text = "the token exchange reply came too late: the new access token is "
                           "already close to its lapse",
                   .passing = base::Error::Passing::kYes}}});
  }
  return {};
}

}  // namespace drive
