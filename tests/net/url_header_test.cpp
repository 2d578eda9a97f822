// Splitting URLs and building request headers: no network involved.
#include "net/nmhttp.h"
#include "tests/net/net_test_util.h"

#include <QTemporaryDir>

#include <fstream>
#include <gtest/gtest.h>

using namespace fb;
using nettest::errorOf;

namespace {

struct Parsed {
    std::string host;
    int port;
    std::string path;
    std::string url;
};

Parsed parse(TNMHTTP& h, const std::string& url) {
    h.URL = url;
    h.ParseURL();
    return {h.Host, h.Port, h.RequestPath, h.URL};
}

} // namespace

TEST(ParseURL, HostPortAndPath) {
    TNMHTTP h;
    auto p = parse(h, "http://www.example.test/humor/bogenakt.html");
    EXPECT_EQ(p.host, "www.example.test");
    EXPECT_EQ(p.port, 80);
    EXPECT_EQ(p.path, "/humor/bogenakt.html");

    p = parse(h, "http://localhost:8080/cgi-bin/mailmanager.pl");
    EXPECT_EQ(p.host, "localhost");
    EXPECT_EQ(p.port, 8080);
    EXPECT_EQ(p.path, "/cgi-bin/mailmanager.pl");

    // A scheme overrides the port of the previous request.
    p = parse(h, "http://other/x");
    EXPECT_EQ(p.port, 80);
    p = parse(h, "FTP://files/x");
    EXPECT_EQ(p.port, 21);
    p = parse(h, "gopher://g/x");
    EXPECT_EQ(p.port, 70);
}

TEST(ParseURL, MissingPathBecomesRoot) {
    TNMHTTP h;
    auto p = parse(h, "http://host.test");
    EXPECT_EQ(p.path, "/");
    EXPECT_EQ(p.url, "http://host.test/");
    EXPECT_EQ(p.host, "host.test");
    // Already ending in the slash: it is not doubled.
    p = parse(h, "http://host.test/");
    EXPECT_EQ(p.path, "/");
    EXPECT_EQ(p.url, "http://host.test/");
}

TEST(ParseURL, WithoutSchemeAndRelative) {
    TNMHTTP h;
    auto p = parse(h, "server.test:81/a/b");
    EXPECT_EQ(p.host, "server.test");
    EXPECT_EQ(p.port, 81);
    EXPECT_EQ(p.path, "/a/b");
    // A path alone keeps the host and port.
    p = parse(h, "/c");
    EXPECT_EQ(p.host, "server.test");
    EXPECT_EQ(p.port, 81);
    EXPECT_EQ(p.path, "/c");
}

TEST(ParseURL, PathIsCutAt256Characters) {
    TNMHTTP h;
    auto p = parse(h, "http://h/" + std::string(400, 'p'));
    EXPECT_EQ(p.path.size(), 256u);
    EXPECT_EQ(p.path[0], '/');
}

TEST(ParseURL, RefusalsAndSchemes) {
    TNMHTTP h;
    EXPECT_EQ(errorOf([&] { parse(h, ""); }), "Empty URL");
    EXPECT_FALSE(h.UseTls);
    EXPECT_EQ(parse(h, "https://secure.test/").port, 443);
    EXPECT_TRUE(h.UseTls);
    EXPECT_EQ(parse(h, "HTTPS://secure.test:8443/").port, 8443);
    EXPECT_FALSE((parse(h, "http://plain.test/"), h.UseTls));
    EXPECT_THROW(parse(h, "http://h:80x/"), EConvertError);
}

TEST(BuildHeader, TheStatusQueryLines) {
    TNMHTTP h;
    h.URL = "http://localhost:8080/humor/bogenakt.html";
    h.RequestKind = CmdGet;
    h.ParseURL();
    h.BuildHeader();
    EXPECT_EQ(h.HeaderList.Text(), std::string("GET /humor/bogenakt.html HTTP/1.0\r\n"
                                               "Host: localhost\r\n") +
                                       nettest::acceptLines() +
                                       "Content-type: application/x-www-form-urlencoded\r\n");
}

TEST(BuildHeader, OptionalLinesInOrder) {
    TNMHTTP h;
    h.URL = "http://h.test/p";
    h.RequestKind = CmdCopy;
    h.ExtraHeaderValue = "/q";
    h.HeaderInfo.LocalProgram = "Prog";
    h.HeaderInfo.LocalMailAddress = "me@h.test";
    h.HeaderInfo.Cookie = "id=1";
    h.HeaderInfo.Referer = "http://r/";
    h.HeaderInfo.UserId = "Aladdin";
    h.HeaderInfo.Password = "open sesame";
    h.ParseURL();
    h.BuildHeader();
    EXPECT_EQ(h.HeaderList.Text(), std::string("COPY /p HTTP/1.0\r\nHost: h.test\r\n") + nettest::acceptLines() +
                                       "User-Agent: Prog\r\nFrom: me@h.test\r\nCookie: id=1\r\n"
                                       "Referer: http://r/\r\n"
                                       "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                                       "Content-type: application/x-www-form-urlencoded\r\n"
                                       "URI-header: /q\r\n");
    // Only one of the two credentials: no Authorization line.
    h.HeaderInfo.Password = "";
    h.BuildHeader();
    EXPECT_EQ(HeaderIndex(h.HeaderList, "Authorization"), -1);
}

TEST(BuildHeader, ProxyGetsTheFullUrlAndOneHostLine) {
    TNMHTTP h;
    h.Proxy = "proxy.test";
    h.URL = "http://h.test/p";
    h.RequestKind = CmdGet;
    h.ParseURL();
    h.BuildHeader();
    ASSERT_GE(h.HeaderList.Count(), 3);
    EXPECT_EQ(h.HeaderList[0], "GET http://h.test/p HTTP/1.0");
    EXPECT_EQ(h.HeaderList[1], "Proxy-Connection: Keep-Alive");
    EXPECT_EQ(h.HeaderList[2], "Host: h.test");
    int hosts = 0;
    for (const auto& l : h.HeaderList.Strings)
        hosts += l.rfind("Host:", 0) == 0;
    EXPECT_EQ(hosts, 1);
}

TEST(BuildHeader, ContentLengthOfDataOrFile) {
    QTemporaryDir dir;
    std::string file = dir.filePath("answers.bgn").toStdString();
    {
        std::ofstream(file, std::ios::binary) << std::string("x=\xe4\0y\r\n", 7);
    }
    TNMHTTP h;
    h.URL = "http://h/p";
    h.RequestKind = CmdPost;
    h.SendData = "abcdefghijklm";
    h.ParseURL();
    h.BuildHeader();
    EXPECT_EQ(h.HeaderList[h.HeaderList.Count() - 1], "Content-Length: 13");
    h.OutputFileMode = true;
    h.SendData = file;
    h.BuildHeader();
    EXPECT_EQ(h.HeaderList[h.HeaderList.Count() - 1], "Content-Length: 7");
    // A missing data file fails while the header is built.
    h.SendData = dir.filePath("missing").toStdString();
    EXPECT_NE(errorOf([&] { h.BuildHeader(); }).find("Cannot open file"), std::string::npos);

    // Link sends the size of its fixed data name, no body.
    h.OutputFileMode = false;
    h.RequestKind = CmdLink;
    h.SendData = "Send.dat";
    h.ExtraHeaderValue = "<x>";
    h.BuildHeader();
    EXPECT_EQ(h.HeaderList[h.HeaderList.Count() - 2], "Link: <x>");
    EXPECT_EQ(h.HeaderList[h.HeaderList.Count() - 1], "Content-Length: 8");
    // Request12 has no request line.
    h.RequestKind = CmdNone;
    h.SendData = "abc";
    h.BuildHeader();
    EXPECT_EQ(h.HeaderList[0], "Host: h");
}

TEST(ExtractField, CountsFromOne) {
    EXPECT_EQ(extractField("HTTP/1.1 200 OK", 2, ' '), "200");
    EXPECT_EQ(extractField("a//b/c", 3, '/'), "b");
    EXPECT_EQ(extractField("abc", 1, '/'), "abc");
    EXPECT_EQ(extractField("abc", 2, '/'), "");
}
