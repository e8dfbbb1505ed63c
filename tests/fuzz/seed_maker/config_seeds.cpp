// Seeds for the configuration targets: a room configuration with every key and long lists,
// a full trusted-teachers file with real keys, a profile at its limits, long pushed
// addresses and long offered file names.
#include <vector>

#include "core/config/app_config.hpp"
#include "tests/fuzz/seed_maker/seed_folder.hpp"
#include "tests/fuzz/seed_maker/seed_sets.hpp"

namespace sonorvale::fuzzseeds {

namespace {

// The length is a minimum: whole pieces are added, so the result ends in "/" and may overshoot.
// For 2048 it comes to 2054 characters.
std::string longPath(std::size_t characters) {
    std::string url = "https://courses.school.example/";
    for (int i = 0; url.size() < characters; ++i) url += "unit-" + std::to_string(i) + "/";
    return url;
}

// `count` is in pieces, not bytes: 10 copies of 14 three-byte characters give 420 bytes.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

}  // namespace

// Each seed must follow its own target's layout: the URL target takes a list byte before the text,
// the other four take the text alone.
void writeConfigSeeds(const Sources& sources) {
    const std::string key = sources.teacherKey.publicKeyBase64();
    const std::string otherKey = sources.releaseKey.publicKeyBase64();

    AppConfig config;
    config.SharedKey = "Room-208-shared-key-2031";
    config.UnlockPassword = "Teacher#2031";
    config.TeacherIp = "192.168.208.10";
    // The last two entries are the first two again with stray whitespace, so they are duplicates
    // only once trimmed.
    config.TeacherPublicKeys = {key, otherKey, key + "\n", " " + otherKey};
    for (int i = 0; i < 40; ++i)
        config.AllowedUrlDomains.push_back("site" + std::to_string(i) + ".courses.example");
    config.AllowedUrlDomains.push_back("例子.测试");
    config.ReleasePublicKey = otherKey;
    config.UpdateManifestUrl = longPath(600) + "version.json";
    config.DisplayMode = "window";
    SeedFolder appConfig(sources.fuzzRoot, "config", "app_config_fuzz");
    appConfig.write("every_key.json", config.toJson().dump(2));

    Json teachers = Json::array();
    // The day is "0" plus one digit, so the dates are well formed for up to nine keys.
    for (std::size_t i = 0; i < sources.otherTeacherKeys.size(); ++i) {
        teachers.push_back({{"Key", sources.otherTeacherKeys[i]},
                            {"Name", "信息技术组王老师的教师机" + std::to_string(i) + "号（主楼）"},
                            {"AddedAt", "2031-03-0" + std::to_string(i + 1) + "T08:00:00Z"}});
    }
    SeedFolder trusted(sources.fuzzRoot, "config", "trusted_teachers_fuzz");
    trusted.write("eight_entries.json", teachers.dump(2));

    SeedFolder profile(sources.fuzzRoot, "config", "student_profile_fuzz");
    // The name is 83 Unicode scalars, and its last three form one visible emoji, so counting
    // scalars and counting graphemes give different lengths.
    profile.write("long_name.json", Json{{"StudentName", repeated("欧阳", 40) + "👩‍🎓"},
                                         {"SeatNumber", repeated("B-17", 10)},
                                         {"AutoStartEnabled", false}}
                                        .dump());

    // The target's first byte picks the allowed list (0: one domain, 2: any).
    SeedFolder urls(sources.fuzzRoot, "config", "url_validator_fuzz");
    std::string query = longPath(1500) + "index.html?";
    for (int i = 0; query.size() < 2040; ++i) query += "q" + std::to_string(i) + "=%E4%BD%A0&";
    urls.write("long_query", "\x02" + query + "#top");
    // The cut brings 2054 characters down to exactly 2048, not counting the list byte, and leaves
    // the URL ending inside a path piece.
    urls.write("at_limit", "\x02" + longPath(2048).substr(0, 2048));
    urls.write("over_limit", "\x02" + longPath(2100));
    // The escape ends before "h", which is no hex digit, so the first byte is 1 and picks the list
    // that holds this domain.
    urls.write("idn_path", "\x01https://例子.测试/" + repeated("课程/", 150) + "?a=1");
    // The zero byte is built by count because a "\0" literal would convert to an empty string and
    // the list byte would be lost.
    urls.write("allowed_subdomain", std::string(1, '\0') + "https://www.school.example:8443/" +
                                        repeated("a", 1000) + "?x=%20y");

    // The target's offer is for a save unless the input's length is odd.
    SeedFolder names(sources.fuzzRoot, "config", "file_name_fuzz");
    names.write("long_chinese.pptx", repeated("第三单元分数的加减法课堂练习", 10) + ".pptx");
    // 251 + 4 = 255 bytes, an odd length, while the 440 bytes of the next seed are even, so the
    // two reach different offer checks.
    names.write("255_bytes", repeated("a", 251) + ".png");
    names.write("path_like", "../../" + repeated("课件/", 60) + "..\\作业.docx");
    names.write("dots_and_spaces", " ." + repeated(". ", 100) + "report.final.v2.tar.gz ");
}

}  // namespace sonorvale::fuzzseeds
