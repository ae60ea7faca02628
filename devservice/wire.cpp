/*
 * Turns JSON request bodies into request values, and records into JSON replies. The parse
 * functions go through parseObject and then pick members with optionalText, requiredText or
 * deployFile; a fault on the way becomes a 400 refusal that says what was wrong. In the other
 * direction, instanceValue and deploymentValue build the shapes that several replies share, the
 * public functions wrap them, and dump makes the text. Json is the ordered variant, so members go
 * out in the order they are inserted and moving a line in a builder changes the reply.
 */
#include "wire.h"

#include <nlohmann/json.hpp>

#include "base/try.h"
#include "time_text.h"
#include "validation.h"

namespace devservice {

namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& value) {
  // Replacement instead of an exception for text that is not UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Outcome<Json> parseObject(std::string_view body) {
  Json value;
  try {
    value = Json::parse(body.begin(), body.end());
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (size_t tag = what.find("] "); tag != std::string::npos) what.erase(0, tag + 2);
    return refuse(400, "invalid JSON: " + what);
  }
  // Text such as "[]" or "3" is valid JSON and gets past the parser, but has no members for the
  // callers to look up.
  if (!value.is_object()) return refuse(400, "request body must be a JSON object");
  return value;
}

// A member that must be a string when present; absent and null give "".
Outcome<std::string> optionalText(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::string();
  if (!found->is_string()) return refuse(400, std::string(key) + " must be a string");
  return found->get<std::string>();
}

// Differs from optionalText in refusing absent and null. An empty string is present and passes, so
// callers must be ready for "".
Outcome<std::string> requiredText(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return refuse(400, std::string(key) + " is required");
  if (!found->is_string()) return refuse(400, std::string(key) + " must be a string");
  return found->get<std::string>();
}

// The text is sent even when it is marked not valid, so a reader has to look at "Valid" first.
Json nullableText(const std::string& text, bool valid) {
  return Json{{"String", text}, {"Valid", valid}};
}

// An unset time goes out as the zero time, marked not valid.
Json nullableTime(const std::optional<TimePoint>& when) {
  if (!when) return Json{{"Time", "0001-01-01T00:00:00Z"}, {"Valid", false}};
  return Json{{"Time", rfc3339(*when)}, {"Valid", true}};
}

Json instanceValue(const Instance& instance) {
  Json properties = Json::object();
  // An id of 0 stands for no active deployment; the member is then left out rather than sent as 0.
  if (instance.activeDeploymentId != 0) {
    properties["active_deployment_id"] = instance.activeDeploymentId;
  }
  properties["type"] = "static";
  return Json{
      {"id", instance.id},
      {"instance_id", instance.instanceId},
      {"user_id", instance.userId},
      {"name", instance.name ? Json(*instance.name) : Json(nullptr)},
      {"status", "running"},
      {"error", nullableText("", false)},
      {"tier", "free"},
      {"properties", properties},
      {"created_at", rfc3339(instance.createdAt)},
  };
}

Json deploymentValue(const Deployment& deployment) {
  return Json{
      {"id", deployment.id},
      {"instance_id", deployment.instanceId},
      {"commit_sha", ""},
      {"image_tag", ""},
      {"container_port", 0},
      {"status", deployment.status},
      {"build_log", nullableText(deployment.buildLog, true)},
      {"created_at", rfc3339(deployment.createdAt)},
      {"finished_at", nullableTime(deployment.finishedAt)},
  };
}

// The index counts from 0 and goes into the messages: a third entry without a name gives
// "files[2].name must be a string".
Outcome<std::pair<std::string, std::string>> deployFile(const Json& entry, size_t index) {
  std::string where = "files[" + std::to_string(index) + "]";
  if (!entry.is_object()) return refuse(400, where + " must be an object");
  auto name = entry.find("name");
  if (name == entry.end() || !name->is_string()) {
    return refuse(400, where + ".name must be a string");
  }
  auto content = entry.find("content");
  if (content == entry.end() || !content->is_string()) {
    return refuse(400, where + ".content must be a string");
  }
  // Copied out before the check because the name is both tested and returned; the entry itself is
  // const and stays untouched.
  std::string fileName = name->get<std::string>();
  if (auto problem = fileNameProblem(fileName)) return refuse(400, where + ": " + *problem);
  return std::make_pair(std::move(fileName), content->get<std::string>());
}

}  // namespace

Outcome<DeployRequest> parseDeployRequest(std::string_view body) {
  PLOVEX_TRY_ASSIGN(auto object, parseObject(body));
  auto files = object.find("files");
  if (files == object.end() || files->is_null()) return refuse(400, "files is required");
  if (!files->is_array()) return refuse(400, "files must be an array");
  if (files->empty()) return refuse(400, "files must not be empty");
  // Counted before any entry is converted, so a list of 1001 files is refused without copying
  // their contents; 1000 still passes.
  if (files->size() > maxDeployFiles) {
    return refuse(400, "too many files: " + std::to_string(files->size()) + " (at most " +
                           std::to_string(maxDeployFiles) + ")");
  }
  DeployRequest request;
  for (size_t i = 0; i < files->size(); ++i) {
    PLOVEX_TRY_ASSIGN(auto file, deployFile((*files)[i], i));
    // Kept for the message below: emplace may have consumed the moved name even when it inserts
    // nothing because the key exists.
    std::string name = file.first;
    if (!request.files.emplace(std::move(file.first), std::move(file.second)).second) {
      return refuse(400, "duplicate file name \"" + name + "\"");
    }
  }
  // Absent, null and "" all leave the site empty, which asks for a new instance.
  PLOVEX_TRY_ASSIGN(request.site, optionalText(object, "site"));
  return request;
}

Outcome<std::string> parseClaimRequest(std::string_view body) {
  PLOVEX_TRY_ASSIGN(auto object, parseObject(body));
  return requiredText(object, "claim_token");
}

Outcome<std::string> parseRenameRequest(std::string_view body) {
  PLOVEX_TRY_ASSIGN(auto object, parseObject(body));
  return requiredText(object, "name");
}

Outcome<TokenRequest> parseTokenRequest(std::string_view body) {
  PLOVEX_TRY_ASSIGN(auto object, parseObject(body));
  TokenRequest request;
  // Pairs a member name with the place its text goes. The pointers lead into the local request, so
  // the table must not outlive it. Which fields a grant type needs is not decided here: a missing
  // one is simply empty, and only a value of the wrong type is refused.
  std::pair<const char*, std::string*> fields[] = {
      {"grant_type", &request.grantType},       {"email", &request.email},
      {"password", &request.password},          {"code", &request.code},
      {"code_verifier", &request.codeVerifier}, {"device_code", &request.deviceCode}};
  for (auto& [key, target] : fields) {
    PLOVEX_TRY_ASSIGN(*target, optionalText(object, key));
  }
  return request;
}

// The doubled braces matter: a list of key and value pairs becomes an object, while Json{"error",
// message} would become an array of two strings.
std::string errorJson(std::string_view message) { return dump(Json{{"error", message}}); }

std::string instanceJson(const Instance& instance) { return dump(instanceValue(instance)); }

std::string instanceListJson(const std::vector<Instance>& instances) {
  // Starting from array() makes an empty list go out as "[]"; a default Json would go out as
  // "null".
  Json list = Json::array();
  for (const Instance& instance : instances) list.push_back(instanceValue(instance));
  return dump(list);
}

std::string deploymentListJson(const std::vector<Deployment>& deployments) {
  Json list = Json::array();
  for (const Deployment& deployment : deployments) list.push_back(deploymentValue(deployment));
  return dump(list);
}

std::string deployReplyJson(const std::string& url, const Instance& instance,
                            const std::string& claimToken) {
  Json reply{{"url", url}, {"site", instanceValue(instance)}};
  // Left out when there is no token, so a client can test for the member's presence.
  if (!claimToken.empty()) reply["claim_token"] = claimToken;
  return dump(reply);
}

// The instance is under "instance" here, whereas deployReplyJson puts the same shape under "site".
std::string claimReplyJson(const std::string& url, const Instance& instance) {
  return dump(Json{{"instance", instanceValue(instance)}, {"url", url}});
}

std::string createInstanceReplyJson(const Instance& instance, const std::string& gitUrl) {
  return dump(Json{{"instance", instanceValue(instance)}, {"git_url", gitUrl}});
}

// The log is a plain string here, unlike "build_log" in the deployment list, which wraps it in an
// object with "String" and "Valid".
std::string deploymentLogsJson(const Deployment& deployment) {
  return dump(Json{{"logs", deployment.buildLog}, {"status", deployment.status}});
}

std::string meReplyJson(const Account& account) {
  return dump(Json{{"user",
                    {{"id", account.id},
                     {"email", account.email},
                     {"has_payment_method", false},
                     {"billing_status", "none"},
                     {"created_at", rfc3339(account.createdAt)}}}});
}

std::string tokenReplyJson(const AccessGrant& grant) {
  return dump(Json{{"access_token", grant.accessToken},
                   {"token_type", "Bearer"},
                   {"expires_in", grant.expiresIn}});
}

std::string deviceAuthorizationJson(const DeviceAuthorization& authorization,
                                    const std::string& verificationUri) {
  return dump(Json{{"device_code", authorization.deviceCode},
                   {"user_code", authorization.userCode},
                   {"verification_uri", verificationUri},
                   {"expires_in", authorization.expiresIn},
                   {"interval", authorization.interval}});
}

}  // namespace devservice
