#include "qor/platform/url/URL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace qor::platform {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

struct ComponentCase {
    std::string text;
    Opt scheme;
    Opt user;
    Opt password;
    Opt host;
    std::optional<int> port;
    std::string path;
    Opt query;
    Opt fragment;
};

const ComponentCase kComponentCases[] = {
    {"https://user:p%40ss@Example.COM:8443/a/b%20c/?q=1&r=%E4%B8%AD#frag", "https", "user", "p@ss", "Example.COM", 8443,
     "/a/b c", "q=1&r=%E4%B8%AD", "frag"},
    {"HTTPS://a.example", "HTTPS", nullopt, nullopt, "a.example", nullopt, "", nullopt, nullopt},
    {"http://[::1]:8080/p", "http", nullopt, nullopt, "::1", 8080, "/p", nullopt, nullopt},
    {"http://127.0.0.1:0/", "http", nullopt, nullopt, "127.0.0.1", 0, "/", nullopt, nullopt},
    // Hosts that look like IPv4 addresses read as the address they name, whatever the form.
    {"http://10.0.0.255:65535/", "http", nullopt, nullopt, "10.0.0.255", 65535, "/", nullopt, nullopt},
    {"http://127.1/", "http", nullopt, nullopt, "127.0.0.1", nullopt, "/", nullopt, nullopt},
    {"http://0x7f.0.0.01/", "http", nullopt, nullopt, "127.0.0.1", nullopt, "/", nullopt, nullopt},
    {"http://A-1.Example.COM./", "http", nullopt, nullopt, "A-1.Example.COM.", nullopt, "/", nullopt, nullopt},
    {"http://a.example:/x", "http", nullopt, nullopt, "a.example", nullopt, "/x", nullopt, nullopt},
    {"http://a.example:080/x", "http", nullopt, nullopt, "a.example", 80, "/x", nullopt, nullopt},
    {"tbopen://m.taobao.com/tbopen/index.html?h5Url=https%3A%2F%2Fa.example", "tbopen", nullopt, nullopt,
     "m.taobao.com", nullopt, "/tbopen/index.html", "h5Url=https%3A%2F%2Fa.example", nullopt},
    {"weixin://dl/business/?t=abc", "weixin", nullopt, nullopt, "dl", nullopt, "/business", "t=abc", nullopt},
    {"mailto:someone@a.example", "mailto", nullopt, nullopt, nullopt, nullopt, "someone@a.example", nullopt, nullopt},
    {"javascript:alert(1)", "javascript", nullopt, nullopt, nullopt, nullopt, "alert(1)", nullopt, nullopt},
    {"about:blank", "about", nullopt, nullopt, nullopt, nullopt, "blank", nullopt, nullopt},
    {"file:///tmp/a%20b.txt", "file", nullopt, nullopt, "", nullopt, "/tmp/a b.txt", nullopt, nullopt},
    {"/relative/path?x=1", nullopt, nullopt, nullopt, nullopt, nullopt, "/relative/path", "x=1", nullopt},
    {"page.html#top", nullopt, nullopt, nullopt, nullopt, nullopt, "page.html", nullopt, "top"},
    {"http://a%2Eexample/x", "http", nullopt, nullopt, "a.example", nullopt, "/x", nullopt, nullopt},
    {"//cdn.example/v.mp4", nullopt, nullopt, nullopt, "cdn.example", nullopt, "/v.mp4", nullopt, nullopt},
    {"https://a.example/p?", "https", nullopt, nullopt, "a.example", nullopt, "/p", "", nullopt},
    {"https://a.example/p?a=b?c/d#x?y/z", "https", nullopt, nullopt, "a.example", nullopt, "/p", "a=b?c/d", "x?y/z"},
};

TEST(URLParse, ReadsEveryComponent) {
    for (const ComponentCase& c : kComponentCases) {
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url.has_value()) << c.text;
        EXPECT_EQ(url->absoluteString(), c.text) << "the text is kept exactly";
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->user(), c.user) << c.text;
        EXPECT_EQ(url->password(), c.password) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    }
}

TEST(URLParse, RefusesWhatAUrlCannotHold) {
    const char* invalid[] = {
        "",
        " ",
        " https://a.example",  // callers trim first
        "http://a.example/b c",
        "http://exa mple.com/",
        "http://a.example/%zz",
        "http://a.example/?q=%zz",
        "http://a.example/?q=%4",
        "http://a.example/#%G0",
        "http://a.example/<x>",
        "http://a.example/{macro}",
        "http://a.example/p|q",
        "http://a.example/p\\q",
        "http://a.example/#a#b",
        "http://a.example/p\n",
        "1http://a.example",  // a scheme starts with a letter
        "ht tp://a.example",
        "a b:c",
        "http://a.example:99999/",
        "http://127.0.0.1:65536/",
        "http://a.example:12ab/",
        "http://[::1/",
        "http://[::1]x/",
        "http://[zz]/",  // not an IP literal (libcurl reads the authority)
        "http://[::1::2]/",
        "http://u@/",
        "http://:80/",
        "http://a@b@c/",
    };
    for (const char* text : invalid) {
        EXPECT_FALSE(URL::parse(text).has_value()) << '"' << text << '"';
    }
}

struct NonASCIICase {
    std::string text;
    std::string written;  // absoluteString()
    Opt host;
    std::string path;  // decoded
    Opt query;         // as written
    Opt fragment;      // as written
};

// Ad servers send raw non-ASCII text; it is written as URLs carry it, and escapes already there stay as they are.
const NonASCIICase kNonASCIICases[] = {
    {"https://example.com/s?kw=手机", "https://example.com/s?kw=%E6%89%8B%E6%9C%BA", "example.com", "/s",
     "kw=%E6%89%8B%E6%9C%BA", nullopt},
    {"https://a.example/商品/详情.html", "https://a.example/%E5%95%86%E5%93%81/%E8%AF%A6%E6%83%85.html", "a.example",
     "/商品/详情.html", nullopt, nullopt},
    {"https://a.example/p#章节", "https://a.example/p#%E7%AB%A0%E8%8A%82", "a.example", "/p", nullopt,
     "%E7%AB%A0%E8%8A%82"},
    {"https://a.example/é?ü=ö#ß", "https://a.example/%C3%A9?%C3%BC=%C3%B6#%C3%9F", "a.example", "/é", "%C3%BC=%C3%B6",
     "%C3%9F"},
    {"https://a.example/😀", "https://a.example/%F0%9F%98%80", "a.example", "/😀", nullopt, nullopt},
    {"https://例え.jp/p", "https://xn--r8jz45g.jp/p", "xn--r8jz45g.jp", "/p", nullopt, nullopt},
    {"http://Bücher.Example:8080/x?q=1", "http://xn--bcher-kva.example:8080/x?q=1", "xn--bcher-kva.example", "/x",
     "q=1", nullopt},
    {"http://例え。jp./", "http://xn--r8jz45g.jp./", "xn--r8jz45g.jp.", "/", nullopt, nullopt},
    {"http://faß.de/", "http://xn--fa-hia.de/", "xn--fa-hia.de", "/", nullopt, nullopt},  // non-transitional
    {"https://u:p@bücher.example:/?a=ü", "https://u:p@xn--bcher-kva.example:/?a=%C3%BC", "xn--bcher-kva.example", "/",
     "a=%C3%BC", nullopt},
    {"//例え.jp/手", "//xn--r8jz45g.jp/%E6%89%8B", "xn--r8jz45g.jp", "/手", nullopt, nullopt},
    {"/搜索?q=鞋", "/%E6%90%9C%E7%B4%A2?q=%E9%9E%8B", nullopt, "/搜索", "q=%E9%9E%8B", nullopt},
    {"weixin://dl/business/?t=扫码", "weixin://dl/business/?t=%E6%89%AB%E7%A0%81", "dl", "/business",
     "t=%E6%89%AB%E7%A0%81", nullopt},
    // Escapes already in the text are kept byte for byte, lower-case hex and all, beside the new ones.
    {"https://a.example/%e6%89%8b/手?q=%E6%89%8B&r=机&s=%2B#%41é",
     "https://a.example/%e6%89%8b/%E6%89%8B?q=%E6%89%8B&r=%E6%9C%BA&s=%2B#%41%C3%A9", "a.example", "/手/手",
     "q=%E6%89%8B&r=%E6%9C%BA&s=%2B", "%41%C3%A9"},
    {"https://xn--r8jz45g.jp/s?kw=%E6%89%8B%E6%9C%BA", "https://xn--r8jz45g.jp/s?kw=%E6%89%8B%E6%9C%BA",
     "xn--r8jz45g.jp", "/s", "kw=%E6%89%8B%E6%9C%BA", nullopt},
};

TEST(URLParse, RawNonASCIITextIsWrittenAsURLsCarryIt) {
    for (const NonASCIICase& c : kNonASCIICases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.written);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
        // What came out reads back unchanged.
        const auto again = URL::parse(url->absoluteString());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->absoluteString(), c.written);
        EXPECT_EQ(again->host(), c.host);
    }
}

TEST(URLParse, NonASCIITextThatCannotBeWrittenDoesNotParse) {
    const std::string invalid[] = {
        "http://a.example/\xFF",          // not UTF-8
        "http://a.example/?q=\xE6\x89",   // a character cut short
        "http://a.example/\xED\xA0\x80",  // a surrogate
        "ht手tp://a.example/",
        "http://用户@a.example/",  // user info is not written for the user
        "http://a.example:８０/",
        "http://[::1手]/",
        "http://a..例え.jp/",      // an empty label
        "http://aא.example/",      // mixed directions in one label
        "http://ex／ample.com/",   // mapped onto "/": the host would change
        "http://a％41.example/",   // mapped onto "%"
        "http://a.example/手 机",  // the blank is still refused
        "http://a.example/手%",
    };
    for (const std::string& text : invalid) {
        EXPECT_FALSE(URL::parse(text).has_value()) << '"' << text << '"';
    }
}

TEST(URLParse, SchemeCaseIsKeptAndFileSchemeIsRecognisedInAnyCase) {
    auto upper = URL::parse("FILE:///tmp/x");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->scheme(), "FILE");
    EXPECT_TRUE(upper->isFileURL());
    EXPECT_FALSE(URL::parse("https://a.example/x")->isFileURL());
}

// The outline is read without the full parse for common URLs; wherever it answers, it answers as the parse.
TEST(URLOutline, SaysWhatTheFullParseSays) {
    std::vector<std::string> texts = {
        "http://a.example",
        "HTTPS://A.EXAMPLE/x",
        "hTTp://a.example:8080/p?q#f",
        "http://a.example:/x",
        "http://a.example:65535/",
        "http://a.example:65536/",
        "http://a.example:123456/",
        "http://a.example:8a/",
        "http://a.example:-1/",
        "http://user@a.example/",
        "http://user:pw@a.example:80/",
        "http://:pw@a.example/",
        "http://@a.example/",
        "http://a@/",
        "http://[::1]/",
        "http://[::1]:8080/p",
        "http://[::1/",
        "http://[]/",
        "http://[fe80::1%25eth0]/",
        "http://127.0.0.1/",
        "http://127.1/",
        "http://0x7f.1/",
        "http://256.0.0.1/",
        "http://01.2.3.4/",
        "http://1.2.3.4.5/",
        "http://abc/",
        "http://cafe/",
        "http://a%2Eexample/",
        "http://%41/",
        "http://%zz/",
        "http://a_b.example/",
        "http://a b.example/",
        "http://a.example/ x",
        "http://a.example/x y",
        "http://a.example/%",
        "http://a.example/%4",
        "http://a.example/%41",
        "http://a.example/?q=%E4%B8%AD",
        "http://a.example/#%",
        "http://a.example/?<",
        "http://",
        "http:///",
        "http://:80/",
        "http://:/",
        "https:///no-host",
        "https:a.example",
        "http:",
        "http:/a",
        "//a.example/x",
        "/p",
        "p?q",
        "",
        ":",
        "1http://a/",
        "ht~tp://a/",
        "mailto:a@b",
        "tbopen://x",
        "file:///tmp",
        "http://a.example:80:80/",
        "http://a:b:c/",
        "http://\u4f8b\u3048.jp/",
        "http://a.example/?kw=\u624b",
        "http://a.example/\x01",
        "http://a.example\t/",
        "http://\xff/",
        "http://a.example/\xc3",
        // The port is read from the end: digits after the last ":", and nothing else.
        "http://host123/",
        "http://123/",
        "http://a.example:00080/",
        "http://a.example:000080/",
        "http://1.2.3.4:65535",
        "http://:65535/",
        "http://a.example:80:/",
        "http://0x.1/",
        // Raw non-ASCII text in each piece, where only the full parse can say.
        "http://a.example/\u624b",
        "http://a.example/#\u624b",
        "http://\u624b@a.example/",
        "http://a.example:\u624b/",
        "h\u00e9ttp://a/",
        "http://a.example:8a/\u624b",
        // Characters each piece holds as they stand, or not.
        "http://a/p;x",
        "http://a/[x]",
        "http://a/@x:y",
        "http://a/#x?y/",
        "http://a/#x#y",
        "http://a/?q=%",
        "http://a/p%4?1",
        "http://a/%4#1",
        "http://a/\x7f",
        "http://a?",
        "http://a#",
        "?",
        "#",
        // A ":" after the first segment begins no scheme.
        "a/b:c",
        "a?b:c",
        "#:",
        "a:b",
        "a+b.c-d://x/",
        "+a://x",
        "http//a",
    };
    for (const std::string& text : texts) {
        const auto parsed = URL::parse(text);
        const auto outline = URL::outline(text);
        ASSERT_EQ(outline.has_value(), parsed.has_value()) << text;
        if (!parsed) continue;
        EXPECT_EQ(outline->scheme ? Opt(std::string(*outline->scheme)) : nullopt, parsed->scheme()) << text;
        EXPECT_EQ(outline->hasHost, parsed->host() && !parsed->host()->empty()) << text;
    }
}

TEST(URLFile, BuildsEscapedFileUrlsAndReadsThePathBack) {
    URL file = URL::fileURL("/tmp/a b/视频 1.mp4");
    EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b/%E8%A7%86%E9%A2%91%201.mp4");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.path(), "/tmp/a b/视频 1.mp4");
    EXPECT_EQ(file.lastPathComponent(), "视频 1.mp4");
    EXPECT_EQ(file.pathExtension(), "mp4");

    URL dir = URL::fileURL("/var/cache/ads", true);
    EXPECT_EQ(dir.absoluteString(), "file:///var/cache/ads/");
    EXPECT_TRUE(dir.hasDirectoryPath());
    EXPECT_EQ(dir.path(), "/var/cache/ads");
    EXPECT_EQ(dir.appendingPathComponent("0cc175b9c0f1b6a831c399e269772661").path(),
              "/var/cache/ads/0cc175b9c0f1b6a831c399e269772661");

    URL relative = URL::fileURL("some dir/f.json");
    EXPECT_EQ(relative.path(), (std::filesystem::current_path() / "some dir/f.json").string());
}

struct PathCase {
    std::string text;
    std::string last;
    std::string extension;
    std::vector<std::string> components;
};

const PathCase kPathCases[] = {
    {"https://x.example/v/clip.MP4?sig=a.b#t.c", "clip.MP4", "MP4", {"/", "v", "clip.MP4"}},
    {"https://x.example/v/", "v", "", {"/", "v"}},
    {"https://x.example", "", "", {}},
    {"https://x.example/", "/", "", {"/"}},
    {"https://x.example/.hidden", ".hidden", "", {"/", ".hidden"}},
    {"https://x.example/archive.tar.gz", "archive.tar.gz", "gz", {"/", "archive.tar.gz"}},
    {"https://x.example/name.", "name.", "", {"/", "name."}},
    {"https://x.example/a%20b.c%20d", "a b.c d", "c d", {"/", "a b.c d"}},
    {"https://x.example/a//b", "b", "", {"/", "a", "b"}},
    {"relative/file.json", "file.json", "json", {"relative", "file.json"}},
};

TEST(URLPath, LastComponentExtensionAndComponents) {
    for (const PathCase& c : kPathCases) {
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->lastPathComponent(), c.last) << c.text;
        EXPECT_EQ(url->pathExtension(), c.extension) << c.text;
        EXPECT_EQ(url->pathComponents(), c.components) << c.text;
    }
}

TEST(URLPath, AppendingAndDeletingComponentsKeepsQueryAndFragment) {
    auto base = URL::parse("http://a.example");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->appendingPathComponent("b").absoluteString(), "http://a.example/b");

    auto withQuery = URL::parse("http://a.example/b/?q=1#f");
    ASSERT_TRUE(withQuery);
    EXPECT_EQ(withQuery->appendingPathComponent("c d").absoluteString(), "http://a.example/b/c%20d?q=1#f");
    EXPECT_EQ(withQuery->appendingPathComponent("/c", true).absoluteString(), "http://a.example/b/c/?q=1#f");
    EXPECT_EQ(URL::parse("http://a.example/b")->appendingPathComponent("x?y").absoluteString(),
              "http://a.example/b/x%3Fy");

    EXPECT_EQ(URL::parse("http://a.example/b/c")->deletingLastPathComponent().absoluteString(), "http://a.example/b/");
    EXPECT_EQ(URL::parse("http://a.example/b/")->deletingLastPathComponent().absoluteString(), "http://a.example/");
    EXPECT_EQ(URL::parse("http://a.example/")->deletingLastPathComponent().absoluteString(), "http://a.example/");

    URL file = URL::fileURL("/c/key");
    EXPECT_EQ(file.appendingPathExtension("metadata.json").path(), "/c/key.metadata.json");
    EXPECT_EQ(URL::fileURL("/c/key.mp4").deletingPathExtension().path(), "/c/key");
    EXPECT_EQ(URL::fileURL("/c/.hidden").deletingPathExtension().path(), "/c/.hidden");
}

TEST(URLIdentity, EqualityAndHashFollowTheText) {
    std::unordered_set<URL> set;
    set.insert(*URL::parse("https://a.example/x"));
    set.insert(*URL::parse("https://a.example/x"));
    set.insert(*URL::parse("HTTPS://a.example/x"));
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace qor::platform
