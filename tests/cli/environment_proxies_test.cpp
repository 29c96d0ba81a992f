// brenloft-get's proxy addresses and the choice among the environment's proxy variables.

#include <gtest/gtest.h>

#include "cli/environment_proxies.h"
#include "cli/get_options.h"
#include "cli/proxy_address.h"

// Each way of writing a proxy, as --proxy and the variables take it, and those refused.
TEST(ProxyAddress, FormsAndRefusals) {
    using Kind = ProxyRoute::Kind;
    const struct {
        const char* text;
        ProxyRoute route;  // Direct: refused
    } cases[] = {
        {"socks5h://ann:p%40ss%3A@127.0.0.1",
         {Kind::Socks5, "127.0.0.1", 1080, "ann", "p@ss:", true}},
        {"socks5://[::1]:9050", {Kind::Socks5, "::1", 9050, "", "", false}},
        {"SOCKS4://Proxy.LAN", {Kind::Socks4, "proxy.lan", 1080, "", "", false}},
        {"http://proxy.lan/", {Kind::Http, "proxy.lan", 80, "", "", true}},
        {"ann@proxy.lan:3128", {Kind::Http, "proxy.lan", 3128, "ann", "", true}},
        {"127.0.0.1:65535", {Kind::Http, "127.0.0.1", 65535, "", "", true}},
        {"proxy.lan", {}},
        {"https://proxy.lan:443", {}},
        {"socks5://proxy.lan:0", {}},
        {"socks5://proxy.lan:65536", {}},
        {"http://proxy.lan:3128/path", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(ParseProxyAddress(text).value_or(ProxyRoute{}), c.route);
        QString error;
        const auto options =
            ParseGetOptions({QStringLiteral("--proxy=") + text, "http://h/f"}, error);
        EXPECT_EQ(options && options->proxy == c.route, !c.route.direct()) << error.toStdString();
        EXPECT_EQ(error.contains(u'"' + text + u'"'), c.route.direct());
    }
    QString error;
    EXPECT_FALSE(ParseGetOptions({"--no-proxy", "--proxy", "h:1", "http://h/f"}, error));
    EXPECT_EQ(error, QStringLiteral("give --proxy or --no-proxy, not both"));
    const QString file = QStringLiteral(BRENLOFT_SOURCE_DIR "/README.md");  // "# Brenloft" first
    auto options = ParseGetOptions(
        {"--proxy", "socks5h://ann@h", "--proxy-password-file", file, "http://h/f"}, error);
    ASSERT_TRUE(options && ReadPassword(*options, error)) << error.toStdString();
    EXPECT_EQ(options->proxy->password, QStringLiteral("# Brenloft"));
    EXPECT_FALSE(ParseGetOptions({"--proxy", "h:1", "--proxy-password-file", file, "u"}, error));
}

// Which variable serves an address, upper and lower case, and the forms of no_proxy: the
// variables given (space-separated), the address, then the route and where it came from (or
// why a variable was refused).
TEST(EnvironmentProxies, VariableForEachAddress) {
    const char* cases[][3] = {
        {"http_proxy=h:1", "http://a/f", "http://h:1 http_proxy"},
        {"http_proxy=h:1", "https://a/f", "direct"},
        // HTTP_PROXY may be a CGI request's "Proxy:" header.
        {"HTTP_PROXY=h:1 ALL_PROXY=socks5h://s", "http://a/f", "socks5h://s:1080 ALL_PROXY"},
        {"https_proxy=h:1 HTTPS_PROXY=u:2", "https://a/f", "http://h:1 https_proxy"},
        {"HTTPS_PROXY=u:2 all_proxy=s:3", "https://a/f", "http://u:2 HTTPS_PROXY"},
        {"FTP_PROXY=socks4://f:3 all_proxy=s:4", "ftp://a/f", "socks4://f:3 FTP_PROXY"},
        {"all_proxy=h:1 no_proxy=example.org", "http://dl.Example.org/f", "direct no_proxy"},
        {"all_proxy=h:1 no_proxy=.example.org", "http://example.org/f", "direct no_proxy"},
        {"all_proxy=h:1 no_proxy=example.org", "http://badexample.org/f", "http://h:1 all_proxy"},
        {"all_proxy=h:1 no_proxy=a.b,10.0.0.0/8", "http://10.2.3.4/f", "direct no_proxy"},
        {"all_proxy=h:1 no_proxy=127.0.0.1:8080", "http://127.0.0.1:8080/f", "direct no_proxy"},
        {"all_proxy=h:1 no_proxy=127.0.0.1:8080", "http://127.0.0.1/f", "http://h:1 all_proxy"},
        {"all_proxy=h:1 no_proxy=[::1]:80", "http://[::1]/f", "direct no_proxy"},
        {"all_proxy=h:1 no_proxy=::1", "https://[::1]:8443/f", "direct no_proxy"},
        {"all_proxy=h:1 no_proxy=x.org NO_PROXY=*", "ftp://a/f", "http://h:1 all_proxy"},
        {"all_proxy=h:1 NO_PROXY=*", "ftp://a/f", "direct NO_PROXY"},
        {"ALL_PROXY=gopher://g:70", "ftp://a/f",
         "ALL_PROXY is not a proxy address: \"gopher://g:70\""},
    };
    for (const auto& [variables, url, expected] : cases) {
        SCOPED_TRACE(std::string(variables) + ' ' + url);
        QProcessEnvironment environment;
        for (const QString& variable : QString::fromLatin1(variables).split(u' ')) {
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        }
        const EnvironmentProxies proxies(environment);
        const ProxyChoice choice = proxies.choose(QString::fromLatin1(url));
        const QString told = (choice.route.describe() + u' ' + choice.from).trimmed();
        EXPECT_EQ(proxies.error().isEmpty() ? told : proxies.error(), expected);
    }
}
