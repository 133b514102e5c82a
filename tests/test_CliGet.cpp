// certquorix-cli get, run as a program from a program folder of its own against the sandbox.
#include "CliFixture.h"
#include "SandboxServer.h"
#include "base/IniFile.h"
#include "settings/Scramble.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using cq::test::ProcessResult;
using cq::test::SandboxServer;

class CliGetTest : public cq::test::SandboxSuite {
protected:
    void SetUp() override {
        std::filesystem::copy_file(server->caFile(), dir / "service-ca.pem");
        server->writeClientCertificate(dir.path());
        ini.WriteString("HTTPS", "CaFile", "service-ca.pem");
    }

    ProcessResult get(const std::string& url, const std::string& httpsProxy = "") {
        ini.Save(dir / "CertQuorix.ini");
        return cli.run({"get", url}, {"https_proxy=" + httpsProxy});
    }

    cq::test::TempDir dir;
    cq::test::CliProgram cli{dir.path()};
    cq::IniFile ini;
};

TEST_F(CliGetTest, PrintsTheBodyOrTheErrorDescription) {
    const ProcessResult ok = get(server->url("/sample?bytes=70000"));
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out.size(), 70000u);
    EXPECT_EQ(ok.out.substr(0, 9), "00000000 ");

    const ProcessResult missing = get(server->url("/certget/nobody@example.com.crt"));
    EXPECT_EQ(missing.status, 8); // the service refused
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Прерванный запрос HTTP (404)\n");

    ini.WriteString("HTTPS", "CaFile", "");
    const ProcessResult untrusted = get(server->url("/sample?bytes=10"));
    EXPECT_EQ(untrusted.status, 7);
    EXPECT_NE(untrusted.err.find("certificate"), std::string::npos) << untrusted.err;
}

TEST_F(CliGetTest, ProxyFromTheSettingsFileOrFromTheEnvironment) {
    cq::test::TinyProxy proxy("quser", "qsecret");
    const std::string port = std::to_string(proxy.port());

    // No Proxy section: the environment's proxy is used, without its user name and password.
    const ProcessResult fromEnvironment =
        get(server->url("/sample?bytes=10"), "http://quser:qsecret@127.0.0.1:" + port);
    EXPECT_EQ(fromEnvironment.status, 7); // the proxy refused the tunnel
    EXPECT_NE(fromEnvironment.err.find("CONNECT tunnel failed"), std::string::npos)
        << fromEnvironment.out << fromEnvironment.err;

    ini.WriteBool("Proxy", "Use", true);
    ini.WriteString("Proxy", "Server", "127.0.0.1");
    ini.WriteString("Proxy", "Port", port);
    ini.WriteString("Proxy", "UserName", "quser");
    ini.WriteBinary("Proxy", "Password", cq::ScramblePassword("qsecret"));
    const ProcessResult fromFile = get(server->url("/sample?bytes=10"), "http://127.0.0.1:1");
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out.size(), 10u);
}

// The environment's proxy spares the hosts of no_proxy (else NO_PROXY) as curl does, and
// settings shows the proxy in force and where it came from.
TEST_F(CliGetTest, EnvironmentProxySparesTheHostsOfNoProxy) {
    cq::test::TinyProxy proxy("quser", "qsecret"); // refuses: the environment's credentials
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    ini.Save(dir / "CertQuorix.ini");
    struct Case {
        std::vector<std::string> environment;
        int status; // 7: through the refusing proxy; 0: direct
    };
    const Case cases[] = {
        {{}, 7},
        {{"no_proxy=localhost"}, 0},
        {{"NO_PROXY=example.org,localhost"}, 0},
        {{"no_proxy=*"}, 0},
        {{"no_proxy=other.example", "NO_PROXY=localhost"}, 7}, // the lower-case one is read
        {{"no_proxy=calhost"}, 7},                             // no part of a name
    };
    for (const Case& c : cases) {
        std::vector<std::string> environment = c.environment;
        environment.push_back("https_proxy=http://quser:qsecret@" + address);
        const ProcessResult run = cli.run({"get", server->url("/sample?bytes=10")}, environment);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.environment) << run.err;
    }
    const ProcessResult settings = cli.run(
        {"settings"}, {"https_proxy=http://quser:qsecret@" + address, "no_proxy=localhost"});
    EXPECT_NE(settings.out.find("\nProxyInForce=" + address + "\n"), std::string::npos)
        << settings.out;
    EXPECT_NE(settings.out.find("\nProxySource=environment:https_proxy\n"), std::string::npos);
    EXPECT_NE(settings.out.find("\nProxyBypass=localhost\n"), std::string::npos);
}

// A proxy named by its bracketed IPv6 address in the environment is reached at that address:
// tinyproxy on ::1 answers (and, as the environment's credentials are never used, refuses).
TEST_F(CliGetTest, BracketedIPv6ProxyFromTheEnvironment) {
    cq::test::TinyProxy proxy("quser", "qsecret", "::1");
    const ProcessResult run = get(server->url("/sample?bytes=10"),
                                  "http://quser:qsecret@[::1]:" + std::to_string(proxy.port()));
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.err.find("CONNECT tunnel failed"), std::string::npos) << run.err;

    ini.WriteString("Proxy", "Server", "[::1]");
    ini.WriteString("Proxy", "Port", std::to_string(proxy.port()));
    ini.WriteString("Proxy", "UserName", "quser");
    ini.WriteBinary("Proxy", "Password", cq::ScramblePassword("qsecret"));
    ini.WriteBool("Proxy", "Use", true);
    const ProcessResult fromFile = get(server->url("/sample?bytes=10"));
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out.size(), 10u);
}

} // namespace
