#include "transport/ProxyDiscovery.h"

#include "app/StringUtil.h"
#include "settings/SettingsValues.h"

#include <cstdlib>
#include <vector>

namespace cq {
namespace {

// The list's entries: every space separates two entries.
std::vector<std::string> ProxyEntries(const std::string& proxyList) {
    std::vector<std::string> entries = Split(proxyList, " ");
    if (entries.size() > 1 && entries.back().empty())
        entries.pop_back(); // a separator at the very end adds no empty entry
    return entries;
}

std::string EntryForProtocol(const std::vector<std::string>& entries,
                             const std::string& protocolName) {
    if (entries.size() == 1)
        return entries.front();
    for (const std::string& entry : entries) {
        const size_t equals = entry.find('=');
        if (equals != std::string::npos && SameText(entry.substr(0, equals), protocolName))
            return entry.substr(equals + 1);
    }
    return {};
}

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

std::string FirstSet(const EnvironmentLookup& lookup, const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        const char* value = lookup(name);
        if (value && *value)
            return HostAndPort(value);
    }
    return {};
}

ProxyInfoSource EnvironmentSource() {
    return [] {
        return std::optional<ProxyInfo>(
            ProxyInfoFromEnvironment([](const char* name) { return std::getenv(name); }));
    };
}

} // namespace

IEProxy ProxyFromInfo(const ProxyInfo& info, const std::string& protocolName) {
    IEProxy proxy;
    if (info.accessType != kAccessTypeProxy)
        return proxy;
    proxy.useProxy = true;
    const std::string value = EntryForProtocol(ProxyEntries(info.proxyList), protocolName);
    const size_t colon = value.find(':');
    if (colon != std::string::npos) {
        proxy.server = value.substr(0, colon);
        proxy.port = value.substr(colon + 1);
    }
    return proxy;
}

ProxyInfo ProxyInfoFromEnvironment(const EnvironmentLookup& lookup) {
    const std::string http = FirstSet(lookup, "http_proxy", "HTTP_PROXY");
    const std::string https = FirstSet(lookup, "https_proxy", "HTTPS_PROXY");
    if (http.empty() && https.empty())
        return {kAccessTypeDirect, {}};
    // One proxy for every protocol has a list of one unnamed entry.
    if (http.empty() || https.empty() || http == https)
        return {kAccessTypeProxy, http.empty() ? https : http};
    return {kAccessTypeProxy, "http=" + http + " https=" + https};
}

IEProxy GetIEProxy(const std::string& protocolName, const ProxyInfoSource& source) {
    const std::optional<ProxyInfo> info = source();
    if (!info)
        return {};
    return ProxyFromInfo(*info, protocolName);
}

IEProxy GetIEProxy(const std::string& protocolName) {
    return GetIEProxy(protocolName, EnvironmentSource());
}

bool TakeSystemProxyUnlessFromIni(const ProxyInfoSource& source) {
    SettingsValues& settings = Settings();
    if (settings.ProxyFromIni)
        return false;
    const IEProxy proxy = GetIEProxy("https", source);
    settings.ProxyUse = proxy.useProxy;
    settings.ProxyServer = proxy.server;
    settings.ProxyPort = proxy.port;
    settings.ProxyUserName.clear();
    settings.ProxyPassword.clear();
    return true;
}

bool TakeSystemProxyUnlessFromIni() {
    return TakeSystemProxyUnlessFromIni(EnvironmentSource());
}

} // namespace cq
