#include "platform/SystemProxy.h"

#include "base/StringUtil.h"

#include <cstdlib>

namespace cq {
namespace {

// "scheme://user:password@host:port/path" reduced to "host:port".
std::string HostAndPort(std::string value) {
    value = Trim(value);
    if (const size_t scheme = value.find("://"); scheme != std::string::npos)
        value.erase(0, scheme + 3);
    if (const size_t slash = value.find('/'); slash != std::string::npos)
        value.erase(slash);
    if (const size_t at = value.rfind('@'); at != std::string::npos)
        value.erase(0, at + 1);
    if (value.empty())
        return {};
    const size_t bracket = value.rfind(']');
    const size_t colon = value.rfind(':');
    const bool hasPort =
        colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    return hasPort ? value : value + ":1080";
}

/// The value of the first of the two variables that is set and not empty; `name` tells which.
std::string FirstSetValue(const EnvironmentLookup& lookup, const char* lower, const char* upper,
                          std::string* name = nullptr) {
    for (const char* variable : {lower, upper}) {
        const char* value = lookup(variable);
        if (value && *value) {
            if (name)
                *name = variable;
            return value;
        }
    }
    return {};
}

std::string FirstSet(const EnvironmentLookup& lookup, const char* lower, const char* upper,
                     std::string* name = nullptr) {
    const std::string value = FirstSetValue(lookup, lower, upper, name);
    return value.empty() ? value : HostAndPort(value);
}

} // namespace

ProxyInfo ProxyInfoFromEnvironment(const EnvironmentLookup& lookup) {
    std::string httpName, httpsName;
    const std::string http = FirstSet(lookup, "http_proxy", "HTTP_PROXY", &httpName);
    const std::string https = FirstSet(lookup, "https_proxy", "HTTPS_PROXY", &httpsName);
    if (http.empty() && https.empty())
        return {kAccessTypeDirect, {}, {}, {}};
    const std::string bypass = FirstSetValue(lookup, "no_proxy", "NO_PROXY");
    const std::string source = https.empty() ? httpName : httpsName;
    // One proxy for every protocol has a list of one unnamed entry.
    if (http.empty() || https.empty() || http == https)
        return {kAccessTypeProxy, http.empty() ? https : http, bypass, source};
    return {kAccessTypeProxy, "http=" + http + " https=" + https, bypass, source};
}

std::optional<ProxyInfo> ReadSystemProxyInfo() {
    return ProxyInfoFromEnvironment([](const char* name) { return std::getenv(name); });
}

} // namespace cq
