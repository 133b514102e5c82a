#include "settings/SettingsValues.h"
#include "transport/ProxyDiscovery.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct ListCase {
    int accessType;
    std::string list;
    bool useProxy;
    std::string server;
    std::string port;
};

TEST(ProxyDiscoveryTest, SelectsAndSplitsTheEntryForTheProtocol) {
    const ListCase cases[] = {
        {3, "proxy.local:8080", true, "proxy.local", "8080"},
        {3, "http=h1:80 https=h2:443", true, "h2", "443"},
        {3, "https=h2:443 http=h1:80", true, "h2", "443"},
        {3, "HTTP=h1:80 HTTPS=h2:443", true, "h2", "443"},
        {3, "https=h2:443", true, "https=h2", "443"}, // one entry is taken whole
        {3, "http=h1:80;https=h2:443", true, "http=h1", "80;https=h2:443"},
        {3, " h:8080", true, "", ""}, // leading space: an empty entry and one without a name
        {3, "http=h1:80  https=h2:443", true, "h2", "443"}, // doubled space: an empty entry
        {3, "http=h1:80 https=h2:443 ", true, "h2", "443"}, // a space at the end adds nothing
        {3, "http=h1:80 ftp=h3:21", true, "", ""},
        {3, "hostonly", true, "", ""},
        {3, "http=h1:80 https=h2", true, "", ""},
        {3, "", true, "", ""},
        // A bracketed IPv6 host stays whole; the port follows its closing bracket.
        {3, "[::1]:3128", true, "[::1]", "3128"},
        {3, "http=[fe80::1]:80 https=[2001:db8::5]:443", true, "[2001:db8::5]", "443"},
        {3, "[::1]", true, "", ""},
        {3, "[::1", true, "", ""},
        {1, "proxy.local:8080", false, "", ""}, // direct connection
        {4, "proxy.local:8080", false, "", ""}, // automatic configuration is not a named proxy
    };
    for (const ListCase& c : cases) {
        const cq::IEProxy proxy = cq::ProxyFromInfo({c.accessType, c.list, {}, {}}, "https");
        EXPECT_EQ(proxy.useProxy, c.useProxy) << c.list;
        EXPECT_EQ(proxy.server, c.server) << c.list;
        EXPECT_EQ(proxy.port, c.port) << c.list;
    }
}

TEST(ProxyDiscoveryTest, FailedQueryMeansNoProxy) {
    const cq::IEProxy proxy =
        cq::GetIEProxy("https", [] { return std::optional<cq::ProxyInfo>(); });
    EXPECT_FALSE(proxy.useProxy);
    EXPECT_TRUE(proxy.server.empty());
    EXPECT_TRUE(proxy.port.empty());
}

TEST(ProxyDiscoveryTest, EnvironmentBecomesAProxyRecord) {
    struct Case {
        std::map<std::string, std::string> environment;
        int accessType;
        std::string list;
    };
    const Case cases[] = {
        {{}, 1, ""},
        {{{"https_proxy", ""}, {"http_proxy", ""}}, 1, ""},
        {{{"https_proxy", "http://user:secret@proxy.lan:3128/"}}, 3, "proxy.lan:3128"},
        {{{"http_proxy", "proxy.lan:8080"}}, 3, "proxy.lan:8080"},
        {{{"http_proxy", "http://p:1/"}, {"HTTPS_PROXY", "p:1"}}, 3, "p:1"},
        {{{"http_proxy", "proxy.lan:8080"}, {"HTTPS_PROXY", "http://p2:3129"}},
         3,
         "http=proxy.lan:8080 https=p2:3129"},
        {{{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:2"}}, 3, "a:1"},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "b:2"}}, 3, "b:2"},
        {{{"HTTP_PROXY", "http://proxy.lan"}}, 3, "proxy.lan:1080"},
        {{{"https_proxy", "http://[::1]:3128"}}, 3, "[::1]:3128"},
    };
    for (const Case& c : cases) {
        const cq::ProxyInfo info = cq::ProxyInfoFromEnvironment([&](const char* name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(info.accessType, c.accessType) << c.list;
        EXPECT_EQ(info.proxyList, c.list);
    }
}

TEST(ProxyDiscoveryTest, EnvironmentProxyForHttpsWithoutCredentials) {
    const std::map<std::string, std::string> environment = {
        {"http_proxy", "http://h1:80"}, {"https_proxy", "http://user:pw@h2:3128"}};
    const cq::IEProxy proxy = cq::GetIEProxy("https", [&] {
        return std::optional<cq::ProxyInfo>(cq::ProxyInfoFromEnvironment([&](const char* name) {
            const auto it = environment.find(name);
            return it == environment.end() ? nullptr : it->second.c_str();
        }));
    });
    EXPECT_TRUE(proxy.useProxy);
    EXPECT_EQ(proxy.server, "h2");
    EXPECT_EQ(proxy.port, "3128");
}

TEST(ProxyDiscoveryTest, BracketedIPv6ProxyFromTheEnvironmentKeepsItsHost) {
    struct Case {
        const char* value;
        std::string server;
        std::string port;
    };
    for (const Case& c : {Case{"http://[::1]:3128/", "[::1]", "3128"},
                          Case{"http://user:pw@[2001:db8::7]:8080", "[2001:db8::7]", "8080"},
                          Case{"[::1]", "[::1]", "1080"}}) {
        const cq::IEProxy proxy = cq::GetIEProxy("https", [&] {
            return std::optional<cq::ProxyInfo>(cq::ProxyInfoFromEnvironment([&](const char* name) {
                return std::string(name) == "https_proxy" ? c.value : nullptr;
            }));
        });
        EXPECT_TRUE(proxy.useProxy) << c.value;
        EXPECT_EQ(proxy.server, c.server) << c.value;
        EXPECT_EQ(proxy.port, c.port) << c.value;
    }
}

} // namespace

namespace {

TEST(ProxySourceTest, SystemSettingOnlyWithoutAProxySectionInTheFile) {
    const auto system = [] {
        return std::optional<cq::ProxyInfo>(cq::ProxyInfo{3, "http=h1:80 https=h2:3128", {}, {}});
    };
    cq::SettingsValues& settings = cq::Settings();
    settings = cq::SettingsValues();
    settings.ProxyFromIni = true;
    settings.ProxyUse = false;
    settings.ProxyServer = "ini-host";
    settings.ProxyUserName = "ini-user";
    EXPECT_FALSE(cq::TakeSystemProxyUnlessFromIni(system));
    EXPECT_EQ(settings.ProxyServer, "ini-host");
    EXPECT_FALSE(settings.ProxyUse);

    settings.ProxyFromIni = false;
    settings.ProxyPassword = "old";
    EXPECT_TRUE(cq::TakeSystemProxyUnlessFromIni(system));
    EXPECT_TRUE(settings.ProxyUse);
    EXPECT_EQ(settings.ProxyServer, "h2");
    EXPECT_EQ(settings.ProxyPort, "3128");
    EXPECT_EQ(settings.ProxyUserName, "");
    EXPECT_EQ(settings.ProxyPassword, "");

    EXPECT_TRUE(cq::TakeSystemProxyUnlessFromIni([] { return std::optional<cq::ProxyInfo>(); }));
    EXPECT_FALSE(settings.ProxyUse);
    EXPECT_EQ(settings.ProxyServer, "");
    settings = cq::SettingsValues();
}

} // namespace
