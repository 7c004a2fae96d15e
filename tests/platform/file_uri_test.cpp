// File URIs from the desktop's media controls (OpenUri) as local paths, or refused with the reason.
#include <gtest/gtest.h>

#include <string>

#include "platform/media_bus.h"

using halvaren::platform::FileUriToPath;
using halvaren::platform::PathToFileUri;

// The desktop is told the playing file as a URI (xesam:url) that reads back as the same path.
TEST(FileUri, PathsBecomeUrisThatReadBack) {
    EXPECT_EQ(PathToFileUri("/home/me/chip music/a#1.pt3"), "file:///home/me/chip%20music/a%231.pt3");
    for (const std::string path : {"/a/b.it", "/100% #sure?", "/tmp/Ünïcode —.xm", "/odd\nname", "/x/%2F"}) {
        std::string reason;
        EXPECT_EQ(FileUriToPath(PathToFileUri(path), "thisbox", reason), path) << path << ": " << reason;
    }
}

TEST(FileUri, LocalFileUrisBecomePaths) {
    const std::pair<std::string, std::string> cases[] = {
        {"file:///home/me/song.pt3", "/home/me/song.pt3"},
        {"file:///home/me/chip%20music/a%20b.it", "/home/me/chip music/a b.it"},
        {"file:///tmp/%C3%9Cn%C3%AFcode%20%E2%80%94.xm", "/tmp/Ünïcode —.xm"},  // UTF-8 escaped
        {"file:///tmp/Ünïcode.xm", "/tmp/Ünïcode.xm"},                            // UTF-8 as it is
        {"file:///a%2fb%2Fc", "/a/b/c"},                                          // either case of hex
        {"file:///100%25%20%23sure", "/100% #sure"},
        {"file:///odd%0Aname", "/odd\nname"},                                     // a file name may hold it
        {"file://localhost/srv/m.s3m", "/srv/m.s3m"},
        {"file://LocalHost/srv/m.s3m", "/srv/m.s3m"},
        {"file://thisbox/srv/m.s3m", "/srv/m.s3m"},                               // this machine's name
        {"FILE:///srv/m.mod", "/srv/m.mod"},
        {"file:/srv/m.mod", "/srv/m.mod"},                                        // no authority
        {"file:///music/", "/music/"},                                            // a folder
        {"file:///", "/"},
        {"file:///a/../b", "/a/../b"},                                            // taken as named
    };
    for (const auto& [uri, path] : cases) {
        std::string reason;
        EXPECT_EQ(FileUriToPath(uri, "thisbox", reason), path) << uri << ": " << reason;
    }
}

TEST(FileUri, OtherUrisAreRefusedWithTheReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "no scheme"},
        {"song.pt3", "no scheme"},
        {"/home/me/song.pt3", "no scheme"},
        {"./a:b.pt3", "no scheme"},
        {"http://example.org/song.it", "not http"},
        {"https://example.org/song.it", "not https"},
        {"sftp://host/song.it", "not sftp"},
        {"filex:///song.it", "not filex"},
        {"file:song.pt3", "not an absolute path"},
        {"file://", "not an absolute path"},
        {"file://localhost", "not an absolute path"},
        {"file://elsewhere/srv/m.it", "another host (elsewhere)"},
        {"file://thisbox.evil/srv/m.it", "another host"},
        {"file:///a%zz.it", "malformed percent escape"},
        {"file:///a%2", "malformed percent escape"},
        {"file:///a%", "malformed percent escape"},
        {"file:///a%%41", "malformed percent escape"},
        {"file:///a%00b", "NUL"},
        {"file:///song.it?x=1", "no query or fragment"},
        {"file:///song.it#2", "no query or fragment"},
        {"file:///" + std::string(4096, 'a'), "longer than 4096 bytes"},
    };
    for (const auto& [uri, why] : cases) {
        std::string reason;
        EXPECT_EQ(FileUriToPath(uri, "thisbox", reason), "") << uri;
        EXPECT_NE(reason.find(why), std::string::npos) << uri << ": " << reason;
    }
    std::string reason;  // with no name of its own, a machine takes only localhost and no host
    EXPECT_EQ(FileUriToPath("file:///x", "", reason), "/x");
    EXPECT_EQ(FileUriToPath("file://localhost/x", "", reason), "/x");
    EXPECT_EQ(FileUriToPath("file://x/y", "", reason), "");
}
