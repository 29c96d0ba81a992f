// The system's proxy settings as libproxy reads them from what a test can set: the proxy
// variables of the environment, and a PAC file served by nginx that one of them names.
#include <gtest/gtest.h>

#include "integration/system/system_proxy_resolver.h"
#include "tests/support/nginx_peer.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_files.h"

namespace {

struct SystemProxyTest : ::testing::Test {
    qint64 now = 0;
    SystemProxyResolver resolver{[this] { return now; }};
    // Read at each question: each test sets its own, and none leaks.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "no_proxy"}) {
            qunsetenv(name);
        }
    }
    void TearDown() override { SetUp(); }

    ProxyRoute resolve(const char* url) {
        std::optional<ProxyRoute> answer;
        resolver.resolve(QLatin1String(url), [&](const ProxyRoute& r) { answer = r; });
        EXPECT_TRUE(WaitFor([&] { return answer.has_value(); })) << url;
        return answer.value_or(ProxyRoute{});
    }
    // Rows of address and the route's description.
    void expectRoutes(const std::vector<std::pair<const char*, const char*>>& rows) {
        for (const auto& [url, route] : rows) {
            EXPECT_EQ(resolve(url).describe(), QLatin1String(route)) << url;
        }
    }
};

}  // namespace

TEST_F(SystemProxyTest, EnvironmentVariablesPerSchemeWithTheirExceptions) {
    qputenv("http_proxy", "http://ann:pw%3A1@127.0.0.2:3128");
    qputenv("https_proxy", "socks5://127.0.0.3:1080");
    qputenv("ftp_proxy", "socks4://127.0.0.4");
    qputenv("no_proxy", "skip.test,.lan");
    expectRoutes({{"http://a.test/f?x=1", "http://ann@127.0.0.2:3128"},
                  {"https://a.test/f", "socks5h://127.0.0.3:1080"},
                  {"ftp://a.test/f", "socks4://127.0.0.4:1080"},
                  {"http://skip.test/f", "direct"},
                  {"https://x.lan/f", "direct"}});
    EXPECT_EQ(resolve("http://a.test/").password, QStringLiteral("pw:1"));
}

TEST_F(SystemProxyTest, APacFileDecidesForEachHost) {
    Sandbox www;
    ASSERT_TRUE(WriteFile(www.file(QStringLiteral("proxy.pac")),
                          "function FindProxyForURL(url, host) {\n"
                          "  if (host == 'near.test') return 'DIRECT';\n"
                          "  if (dnsDomainIs(host, '.tor.test')) return 'SOCKS5 127.0.0.5:9050';\n"
                          "  if (host == 'old.test') return 'SOCKS 127.0.0.6:1081';\n"
                          "  if (host == 'odd.test') return 'HTTPS 127.0.0.8:443; DIRECT';\n"
                          "  return 'PROXY 127.0.0.7:3128; DIRECT';\n"
                          "}\n"));
    NginxPeer nginx(www.path());
    nginx.addLocation(
        QStringLiteral("location ~ \\.pac$ { default_type application/x-ns-proxy-autoconfig; }"));
    ASSERT_TRUE(nginx.start()) << nginx.error().toStdString();
    qputenv("http_proxy", ("pac+" + nginx.url(QStringLiteral("/proxy.pac"))).toUtf8());
    expectRoutes({{"http://near.test/", "direct"},
                  {"http://a.tor.test/f", "socks5h://127.0.0.5:9050"},
                  {"http://old.test/f", "socks5h://127.0.0.6:1081"},
                  {"http://odd.test/f", "direct"},  // a kind of proxy not known here: skipped
                  {"http://far.test/f", "http://127.0.0.7:3128"}});
    nginx.stop();
}

TEST_F(SystemProxyTest, AnAnswerIsKeptAMinuteForItsSchemeAndHost) {
    qputenv("http_proxy", "http://127.0.0.2:1");
    EXPECT_EQ(resolve("http://a.test/1").port, 1);
    qputenv("http_proxy", "http://127.0.0.2:2");
    EXPECT_EQ(resolve("http://a.test/2").port, 1);
    EXPECT_EQ(resolve("http://b.test/").port, 2);
    now += SystemProxyResolver::KeptMs;
    EXPECT_EQ(resolve("http://a.test/3").port, 2);
}
