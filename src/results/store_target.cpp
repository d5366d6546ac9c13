#include "results/store_target.h"

#include <algorithm>

namespace pyrelle::results {
namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};
constexpr std::string_view kMask = "***";

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Masks the value of every query parameter named "...password" from `queryStart` on.
bool maskQuery(std::string& uri, std::size_t queryStart) {
  bool masked = false;
  std::size_t at = queryStart;
  while (at < uri.size()) {
    const std::size_t end = std::min(uri.find('&', at), uri.size());
    const std::size_t equals = uri.find('=', at);
    if (equals < end && endsWith(uri.substr(at, equals - at), "password")) {
      uri.replace(equals + 1, end - equals - 1, kMask);
      masked = true;
      at = equals + 1 + kMask.size() + 1;
    } else {
      at = end + 1;
    }
  }
  return masked;
}

// The masked URI, and whether it held a password.
std::pair<std::string, bool> masked(std::string_view target) {
  std::string uri(target);
  bool hadPassword = false;
  const std::size_t authority = uri.find("://") + 3;
  std::size_t authorityEnd = uri.find_first_of("/?", authority);
  if (authorityEnd == std::string::npos) authorityEnd = uri.size();
  const std::size_t at = uri.rfind('@', authorityEnd);
  if (at != std::string::npos && at >= authority) {
    const std::size_t colon = uri.find(':', authority);
    if (colon < at) {
      uri.replace(colon + 1, at - colon - 1, kMask);
      hadPassword = true;
    }
  }
  const std::size_t query = uri.find('?', authority);
  if (query != std::string::npos && maskQuery(uri, query + 1)) hadPassword = true;
  return {uri, hadPassword};
}

}  // namespace

// Spelled as libpq reads them: in lower case.
bool isServerTarget(std::string_view target) {
  return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                     [&](std::string_view scheme) { return target.starts_with(scheme); });
}

std::string maskedTarget(std::string_view target) {
  return isServerTarget(target) ? masked(target).first : std::string(target);
}

bool targetHasPassword(std::string_view target) {
  return isServerTarget(target) && masked(target).second;
}

}  // namespace pyrelle::results
